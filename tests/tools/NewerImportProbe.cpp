// A program that imports a function of Windows Vista, for the test that the import check catches one
// (tests/tools/CMakeLists.txt). Never run.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#include <windows.h>

int main() {
    return static_cast<int>(GetTickCount64() & 1);
}
