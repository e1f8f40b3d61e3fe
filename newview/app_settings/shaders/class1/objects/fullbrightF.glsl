// Unlit geometry: the colour comes whole from the fullbright lighting file.
[EXTRA_CODE_HERE]

void fullbright_lighting();

void main()
{
    fullbright_lighting();
}
