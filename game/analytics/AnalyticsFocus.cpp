// The window's focus reaches the app-events visibility callback.
#include "engine/app/Engine.h"
#include "game/analytics/AnalyticsServices.h"

namespace hw {

// Called at each Facebook initialisation, which happens once per launch (again only
// after a failed one); a second subscription would only repeat the same time scale.
void ConnectWindowFocus() {
    if (!Engine::Exists()) return;
    Engine::Current().focusChanged.AddUnowned([](bool shown) { NotifyGameShown(shown); });
}

}  // namespace hw
