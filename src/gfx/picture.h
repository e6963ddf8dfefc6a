// RLE picture files decoded straight into display memory.
#pragma once

// Decodes the whole file into VideoMemory from offset 0; a failed file operation ends the run.
void LoadPicture(const char* fileName);
