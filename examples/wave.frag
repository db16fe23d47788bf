// A fragment shader on its own: tavo-run draws it over the whole context and fills the
// uniforms every frame. Run: build/tavo-run examples/wave.frag -n 60 -o wave-%02d.png
// (or --window, and edit it live: a broken save keeps the last picture and names the line).
#ifdef GL_ES
precision mediump float;
#endif

uniform vec2 u_resolution;
uniform float u_time;

void main() {
  vec2 st = gl_FragCoord.xy / u_resolution;
  float wave = 0.5 + 0.25 * sin(st.x * 12.0 + u_time * 3.0);
  float band = smoothstep(0.02, 0.0, abs(st.y - wave));
  vec3 sky = mix(vec3(0.05, 0.1, 0.3), vec3(0.4, 0.7, 1.0), st.y);
  gl_FragColor = vec4(mix(sky, vec3(1.0, 0.9, 0.3), band), 1.0);
}
