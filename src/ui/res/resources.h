#pragma once
// Registers the compiled-in icon and logo collections. A .qrc inside a static library is
// dropped at link time unless something references it, so main() and every test that
// shows a picture call this first.
void velmora_init_resources();
