#include "app/win_main.h"

#include "platform/d3dx9/effect/compiler.h"

int main() {
    // The shader translator's process forks from this one while it is small.
    d3dx::StartEffectTranslator();
    return WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWDEFAULT);
}
