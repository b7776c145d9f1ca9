// Builds the scene once at start-up while the loading screen shows progress.
#pragma once

// The level every scene folder starts from, as the viewer names it.
inline constexpr char kLevelPath[] = "levels\\map_new.txt";

// Sets the camera's start, reads the level, creates every light's marker and
// loads every object's mesh, drawing a loading frame and logging a line
// before each. Always 0.
int LoadScene();
