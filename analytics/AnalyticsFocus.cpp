// The window's focus reaches the app-events visibility callback. Kept apart from the
// backends because the engine's Service class and the delivery's Service enum share
// a name.
#include "analytics/AnalyticsServices.h"
#include "engine/app/Engine.h"

namespace hw {

void ConnectWindowFocus() {
    if (!Engine::Exists()) return;
    static Engine* connected = nullptr;  // an engine is connected once
    Engine& e = Engine::Current();
    if (connected == &e) return;
    connected = &e;
    e.focusChanged.Add([](bool shown) { NotifyGameShown(shown); });
}

}  // namespace hw
