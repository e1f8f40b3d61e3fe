// Fullbright colour: the vertex colour times the diffuse texture chosen by
// the texture index.
[EXTRA_CODE_HERE]

#ifdef DEFINE_GL_FRAGCOLOR
out vec4 frag_color;
#else
#define frag_color gl_FragColor
#endif

VARYING vec4 vertex_color;
VARYING vec2 vary_texcoord0;

void fullbright_lighting()
{
    frag_color = vertex_color * diffuseLookup(vary_texcoord0);
}
