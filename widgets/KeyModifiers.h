// Whether a modifier key is held now (not as an event gave it).
#pragma once

// The Alt (option) key.
bool isOptionKeyDown();
bool isShiftKeyDown();
