uniform sampler2D diffuseMap;

varying vec4 vertex_color;
varying vec2 vary_texcoord0;

void main()
{
    gl_FragColor = vertex_color * texture2D(diffuseMap, vary_texcoord0);
}
