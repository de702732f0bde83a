/*
 * Copies the flat Options into one small struct per subsystem, giving values that several need,
 * such as fps and the seed, to each.
 */
#include "app/RunConfig.h"

namespace hw {

RunConfig MakeRunConfig(const Options& o) {
    RunConfig c;
    c.assets = o.assets;
    c.checkLevels = o.checkLevels;
    c.scene = o.scene;
    // These lists fill members by position, so their order must follow the declarations in
    // RunConfig.h.
    c.session = {o.seed, o.dataDir, o.width, o.height, o.settings, o.analyticsConfig, o.analyticsValidate};
    c.trace = {o.trace, o.readable, o.untilKind, o.untilValue};
    c.soak = {o.soakReport, o.levels};
    c.drivers = {o.script, o.autoplay, o.watch, o.stepTimeout};
    c.display = {o.width, o.height, o.fullscreen, o.fps, o.screenshots, o.recordDir, o.stats};
    c.loop = {o.headless, o.fps, o.seconds, !o.untilKind.empty(), o.levels, !o.script.empty()};
    c.audio = {o.audioOut, o.noMusic, o.seed};
    return c;
}

}  // namespace hw
