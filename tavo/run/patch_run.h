// patch_run.h: tavo-run PATCH.tavo: a patch file's boxes, connections and contexts, run and edited live.
#ifndef TAVO_RUN_PATCH_RUN_H
#define TAVO_RUN_PATCH_RUN_H

#include "run/options.h"

namespace tavo::run {

// Runs the patch file opts.script as the options say; returns the process's exit status
// (2 when the patch has errors at its start, naming each as FILE:LINE: ...).
int run_patch(const options &opts);

} // namespace tavo::run

#endif
