// Unlit geometry: position, vertex colour and texture coordinates.
uniform mat4 modelview_projection_matrix;

ATTRIBUTE vec3 position;
ATTRIBUTE vec4 diffuse_color;
ATTRIBUTE vec2 texcoord0;

VARYING vec4 vertex_color;
VARYING vec2 vary_texcoord0;

void passTextureIndex();

void main()
{
    gl_Position = modelview_projection_matrix * vec4(position, 1.0);
    passTextureIndex();
    vertex_color = diffuse_color;
    vary_texcoord0 = texcoord0;
}
