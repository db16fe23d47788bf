// A fragment shader with a picture: tavo-run gives the sampler u_tex0 the picture that the
// comment below names, found along the search path (the shader's folder, then -I folders).
// Run: build/tavo-run examples/ripple.frag -n 60 -o ripple-%02d.png
// u_tex0: media/picture.png
#ifdef GL_ES
precision mediump float;
#endif

uniform sampler2D u_tex0;
uniform vec2 u_resolution;
uniform float u_time;

void main() {
  vec2 st = gl_FragCoord.xy / u_resolution;
  vec2 ripple = 0.012 * vec2(sin(st.y * 28.0 + u_time * 4.0), cos(st.x * 28.0 + u_time * 4.0));
  vec4 picture = texture2D(u_tex0, st + ripple);
  gl_FragColor = vec4(picture.rgb * (0.85 + 0.15 * st.y), 1.0);
}
