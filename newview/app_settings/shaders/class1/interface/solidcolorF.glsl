uniform sampler2D diffuseMap;

varying vec4 vertex_color;
varying vec2 vary_texcoord0;

void main()
{
    float alpha = texture2D(diffuseMap, vary_texcoord0).a * vertex_color.a;
    gl_FragColor = vec4(vertex_color.rgb, alpha);
}
