// calls.cpp: calling a method with the exact signature it was written with.
//
// A method is stored as void *(*)(void *, ...), but no method is variadic:
// calling through that type is wrong on x86-64 (floats, the vector register
// count). Every call casts to a non-variadic signature chosen by the argument
// count and, for typed calls, by which arguments are doubles.
#include "core/calls.h"
#include "core/console.h"
#include "core/symbols.h"

#include <utility>

namespace tavo::detail {

namespace {
using generic_fn = void (*)(void);

template <size_t... I>
void *call_self(tavo_fn f, void *self, void *const *argv, std::index_sequence<I...>) {
  using fn_t = void *(*)(void *, decltype((void)I, (void *)nullptr)...);
  return reinterpret_cast<fn_t>(reinterpret_cast<generic_fn>(f))(self, argv[I]...);
}

template <size_t... I> void *call_plain(tavo_fn f, void *const *argv, std::index_sequence<I...>) {
  using fn_t = void *(*)(decltype((void)I, (void *)nullptr)...);
  return reinterpret_cast<fn_t>(reinterpret_cast<generic_fn>(f))(argv[I]...);
}

// Builds the argument list one type at a time; the leaves are the 2^n signatures.
template <class... T> void *call_mixed(tavo_fn f, const typed_arg *args, int n, T... done) {
  constexpr int have = (int)sizeof...(T) - 1; // without self
  // n is known only at run time, so each step compares it with the compile-time have. A word and
  // then a double with n = 2 go from have 0 to 1 to 2 and end in void *(*)(void *, void *,
  // double).
  if (have == n) {
    using fn_t = void *(*)(T...);
    return reinterpret_cast<fn_t>(reinterpret_cast<generic_fn>(f))(done...);
  }
  // Ends the template recursion: without the constexpr test the compiler would go on instantiating
  // longer lists. call_typed has already refused an n above the limit, so the NULL branch is not
  // reached from there.
  if constexpr (have < max_typed_args) {
    const typed_arg &a = args[have];
    if (a.is_double) return call_mixed(f, args, n, done..., a.d);
    return call_mixed(f, args, n, done..., a.w);
  } else {
    return nullptr;
  }
}
} // namespace

void *call_words(tavo_fn f, void *self, int argc, void *const *argv) {
  if (!f) return nullptr;
  // The parameter count must be a compile-time constant, hence one case for each count from 0 to
  // 8. Negative or larger counts are reported and give NULL, a value the method may also return
  // itself.
  switch (argc) {
  case 0: return call_self(f, self, argv, std::make_index_sequence<0>{});
  case 1: return call_self(f, self, argv, std::make_index_sequence<1>{});
  case 2: return call_self(f, self, argv, std::make_index_sequence<2>{});
  case 3: return call_self(f, self, argv, std::make_index_sequence<3>{});
  case 4: return call_self(f, self, argv, std::make_index_sequence<4>{});
  case 5: return call_self(f, self, argv, std::make_index_sequence<5>{});
  case 6: return call_self(f, self, argv, std::make_index_sequence<6>{});
  case 7: return call_self(f, self, argv, std::make_index_sequence<7>{});
  case 8: return call_self(f, self, argv, std::make_index_sequence<8>{});
  default: console_error(format("object_method: %d arguments, at most %d", argc, TAVO_MAX_ARGS));
  }
  return nullptr;
}

void *call_words_noself(tavo_fn f, int argc, void *const *argv) {
  if (!f) return nullptr;
  switch (argc) {
  case 0: return call_plain(f, argv, std::make_index_sequence<0>{});
  case 1: return call_plain(f, argv, std::make_index_sequence<1>{});
  case 2: return call_plain(f, argv, std::make_index_sequence<2>{});
  case 3: return call_plain(f, argv, std::make_index_sequence<3>{});
  case 4: return call_plain(f, argv, std::make_index_sequence<4>{});
  case 5: return call_plain(f, argv, std::make_index_sequence<5>{});
  case 6: return call_plain(f, argv, std::make_index_sequence<6>{});
  case 7: return call_plain(f, argv, std::make_index_sequence<7>{});
  case 8: return call_plain(f, argv, std::make_index_sequence<8>{});
  default: console_error(format("constructor: %d arguments, at most %d", argc, TAVO_MAX_ARGS));
  }
  return nullptr;
}

void *call_typed(tavo_fn f, void *self, const typed_arg *args, int n) {
  // Counts out of range give NULL without a console line, unlike in call_words. The check also
  // keeps call_mixed within its longest signature.
  if (!f || n < 0 || n > max_typed_args) return nullptr;
  return call_mixed(f, args, n, self);
}

bool convert_args(const char *kinds, int nkinds, long ac, const atom *av, typed_arg *out, int *n,
                  const char *what) {
  // out needs room for max_typed_args entries in their default state, since is_double is set for
  // floats but not cleared for other kinds. *n is written on success alone, and atoms beyond the
  // kinds are ignored.
  int count = 0;
  for (int i = 0; i < nkinds && kinds[i]; i++) {
    if (count >= max_typed_args) {
      console_error(format("%s: too many typed arguments", what));
      return false;
    }
    // Kinds are stored as char, which may be signed; the cast brings values above 127 back before
    // they are compared.
    int kind = (unsigned char)kinds[i];
    const atom *a = i < ac ? &av[i] : nullptr;
    typed_arg &t = out[count++];
    switch (kind) {
    case TAVO_LONG:
    case TAVO_OPT_LONG:
      if (!a && kind == TAVO_LONG) goto missing;
      t.w = (void *)(intptr_t)(a ? tavo_atom_getlong(a) : 0);
      break;
    case TAVO_FLOAT:
    case TAVO_OPT_FLOAT:
      if (!a && kind == TAVO_FLOAT) goto missing;
      // Set for an absent optional float too: the method still expects a double in that position,
      // here 0.0.
      t.is_double = true;
      t.d = a ? (double)tavo_atom_getfloat(a) : 0.0;
      break;
    case TAVO_SYM:
    case TAVO_OPT_SYM:
      if (!a && kind == TAVO_SYM) goto missing;
      if (a && a->type != TAVO_SYM) {
        console_error(format("%s: argument %d must be a symbol", what, i + 1));
        return false;
      }
      t.w = a ? (void *)tavo_atom_getsym(a) : (void *)empty_symbol();
      break;
    case TAVO_OBJ:
      if (!a) goto missing;
      t.w = tavo_atom_getobj(a);
      break;
    default:
      console_error(format("%s: argument kind %d cannot be converted", what, kind));
      return false;
    }
    continue;
  missing:
    console_error(format("%s: missing argument %d", what, i + 1));
    return false;
  }
  *n = count;
  return true;
}

} // namespace tavo::detail
