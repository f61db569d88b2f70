#pragma once
// Pack reads each file twice: once to hash it (and cut a large one into
// chunks) for the manifest, then again to write it into the archive, where
// it is checked against the first reading. Called once every file has been
// read the first time and before any is read again: the program does
// nothing here; the tests' build of it changes a file here, as another
// program writing it meanwhile would.
void between_passes();
