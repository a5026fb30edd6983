#include "state.h"

State currentState() { return State(); }
Json stateToJson(const State&) { return Json::object(); }
