// The shape of a texture (its alpha) filled with one colour.
uniform mat4 modelview_projection_matrix;

attribute vec3 position;
attribute vec4 diffuse_color;
attribute vec2 texcoord0;

varying vec4 vertex_color;
varying vec2 vary_texcoord0;

void main()
{
    gl_Position = modelview_projection_matrix * vec4(position, 1.0);
    vertex_color = diffuse_color;
    vary_texcoord0 = texcoord0;
}
