#pragma once

// Reads the level and loads every object and light, drawing the loading screen. Always 0.
int LoadScene();
