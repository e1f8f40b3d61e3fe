// Fullbright colour: the vertex colour times the one diffuse texture.
#ifdef DEFINE_GL_FRAGCOLOR
out vec4 frag_color;
#else
#define frag_color gl_FragColor
#endif

uniform sampler2D diffuseMap;

VARYING vec4 vertex_color;
VARYING vec2 vary_texcoord0;

void fullbright_lighting()
{
    frag_color = vertex_color * texture2D(diffuseMap, vary_texcoord0);
}
