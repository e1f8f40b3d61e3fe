// The texture index of each vertex, handed flat to the fragment lookup.
ATTRIBUTE float texture_index;

VARYING_FLAT int vary_texture_index;

void passTextureIndex()
{
    vary_texture_index = int(texture_index);
}
