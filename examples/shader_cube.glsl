// Both stages of shader_cube.lua's program: VERTEX and FRAGMENT are defined in turn.
varying vec3 normal;
varying vec3 place;

#ifdef VERTEX
void main() {
  normal = normalize(gl_NormalMatrix * gl_Normal);
  place = gl_Vertex.xyz;
  gl_Position = ftransform();
}
#endif

#ifdef FRAGMENT
uniform float u_time;
uniform vec3 tint;

void main() {
  float light = 0.3 + 0.7 * max(dot(normal, normalize(vec3(0.4, 0.6, 1.0))), 0.0);
  float stripes = 0.5 + 0.5 * sin((place.x + place.y + place.z) * 12.0 - u_time * 4.0);
  vec3 colour = mix(tint, (place + 1.0) * 0.5, stripes);
  gl_FragColor = vec4(colour * light, 1.0);
}
#endif
