// The simulated world as tests of the platform layer reach it beyond the framework calls: the
// person at the desktop, the desktop's clock, what the system did with the events it received,
// the desktop's state under its lock, the scene, the keyboard's state and PNG pictures. Tests of
// platform/services and platform/ui include this rather than the world's own headers: their
// sources stand on the frameworks alone, and what a test does to the world shows here.
#pragma once

#include "platform/sim/world/clock.h"
#include "platform/sim/world/desktop.h"
#include "platform/sim/world/events.h"
#include "platform/sim/world/keyboard.h"
#include "platform/sim/world/person.h"
#include "platform/sim/world/png.h"
#include "platform/sim/world/scene.h"
