// Programs whose fragments sample one diffuse texture pass no texture index.
void passTextureIndex()
{
}
