// The page side of the Web Audio device: the context, the node and the ring live in
// window.hallwayAudio; the C++ side only hands over samples and asks for the fill level.
#ifdef __EMSCRIPTEN__
#include "platform/web/WebAudioDevice.h"

#include <emscripten/emscripten.h>

#include <string>

#include "engine/core/Log.h"

namespace hw {
namespace {

// The JavaScript inside EM_JS is not C++: the formatter would split its `===`.
// clang-format off
// 0: playing (or waiting for the first gesture); 1: no Web Audio; 2: the browser refused
// a context; 3: no ScriptProcessorNode.
EM_JS(int, hw_audio_open, (int rate, int capacity, int frames), {
    var g = (typeof window !== 'undefined') ? window : globalThis;
    if (g.hallwayAudio && g.hallwayAudio.close) g.hallwayAudio.close();
    var AC = g.AudioContext || g.webkitAudioContext;
    if (typeof AC !== 'function') return 1;
    var ctx = null;
    try {
        ctx = new AC({sampleRate: rate});
    } catch (e) {
        // a rate the browser does not take: its own, resampled below
        try {
            ctx = new AC();
        } catch (e2) {
            console.warn('hallway: audio: ' + e2);
            return 2;
        }
    }
    if (typeof ctx.createScriptProcessor !== 'function') {
        ctx.close();
        return 3;
    }
    var a = {
        ctx: ctx, rate: rate, ring: new Float32Array(capacity), mask: capacity - 1,
        written: 0,      // samples given, since open
        pos: 0,          // the read position in given samples (fractional when resampling)
        read: 0,         // whole samples read (a flush or an overflow skips ahead)
        consumed: 0,     // output frames the node made, silence included
        underruns: 0,    // callbacks that ran out of samples
        step: rate / ctx.sampleRate,
        // the events a browser takes as the person's activation of the page (a touch
        // activates on its release, a mouse on its press)
        gestures: ['pointerdown', 'pointerup', 'touchend', 'mousedown', 'keydown', 'click'],
    };
    var node = ctx.createScriptProcessor(frames, 0, 1);
    node.onaudioprocess = function(ev) {
        var out = ev.outputBuffer.getChannelData(0);
        var ring = a.ring, mask = a.mask, step = a.step, pos = a.pos, end = a.written;
        var i = 0, n = out.length;
        for (; i < n; ++i) {
            var k = Math.floor(pos);
            if (k >= end) break;
            var s0 = ring[k & mask];
            var s1 = k + 1 < end ? ring[(k + 1) & mask] : s0;
            out[i] = s0 + (s1 - s0) * (pos - k);
            pos += step;
        }
        if (i < n) {
            a.underruns++;
            for (; i < n; ++i) out[i] = 0;
        }
        a.consumed += n;
        a.pos = pos;
        a.read = Math.floor(pos);
    };
    node.connect(ctx.destination);
    a.node = node;
    // a suspended context plays nothing: the first gesture resumes it, and what queued
    // up meanwhile is dropped so the sound is not late behind the picture
    a.unlock = function() {
        if (ctx.state === 'suspended' || ctx.state === 'interrupted') ctx.resume().catch(function() {});
    };
    a.arm = function(on) {
        for (var i = 0; i < a.gestures.length; ++i) {
            if (on) g.addEventListener(a.gestures[i], a.unlock, true);
            else g.removeEventListener(a.gestures[i], a.unlock, true);
        }
    };
    a.onstate = function() {
        if (ctx.state === 'running') {
            a.pos = a.written;
            a.read = a.written;
            a.arm(false);
        } else if (ctx.state !== 'closed') {
            a.arm(true);   // suspended again (a phone call, the tab in the background)
        }
    };
    ctx.addEventListener('statechange', a.onstate);
    // a hidden page makes no sound: the context is suspended (the device stops asking for
    // samples) and resumed when the page is shown again (or at the next gesture, where the
    // browser wants one)
    var doc = g.document;
    a.onvisibility = function() {
        if (doc.hidden) {
            if (ctx.state === 'running') {
                a.hiddenSuspend = true;
                ctx.suspend().catch(function() {});
            }
        } else if (a.hiddenSuspend) {
            a.hiddenSuspend = false;
            a.unlock();
        }
    };
    if (doc) doc.addEventListener('visibilitychange', a.onvisibility);
    a.close = function() {
        a.arm(false);
        if (doc) doc.removeEventListener('visibilitychange', a.onvisibility);
        ctx.removeEventListener('statechange', a.onstate);
        node.onaudioprocess = null;
        node.disconnect();
        if (ctx.state !== 'closed') ctx.close().catch(function() {});
        if (g.hallwayAudio === a) delete g.hallwayAudio;
    };
    if (typeof g.addEventListener === 'function' && ctx.state !== 'running') a.arm(true);
    g.hallwayAudio = a;
    return 0;
});

EM_JS(int, hw_audio_running, (), {
    var g = (typeof window !== 'undefined') ? window : globalThis;
    return g.hallwayAudio && g.hallwayAudio.ctx.state === 'running' ? 1 : 0;
});

EM_JS(double, hw_audio_context_rate, (), {
    var g = (typeof window !== 'undefined') ? window : globalThis;
    return g.hallwayAudio ? g.hallwayAudio.ctx.sampleRate : 0;
});

// The ring keeps the newest samples: when a stall gives more than it holds, the oldest
// go (they would only have been heard late).
EM_JS(void, hw_audio_submit, (const int16_t* samples, int count), {
    var g = (typeof window !== 'undefined') ? window : globalThis;
    var a = g.hallwayAudio;
    if (!a) return;
    var ring = a.ring, mask = a.mask, w = a.written, base = samples >> 1;
    for (var i = 0; i < count; ++i) ring[(w + i) & mask] = HEAP16[base + i] / 32768;
    a.written = w + count;
    if (a.written - a.pos > ring.length) {
        a.pos = a.written - ring.length;
        a.read = a.pos;
    }
});

EM_JS(double, hw_audio_queued, (), {
    var g = (typeof window !== 'undefined') ? window : globalThis;
    var a = g.hallwayAudio;
    return a ? Math.max(0, a.written - Math.floor(a.pos)) : 0;
});

EM_JS(void, hw_audio_flush, (), {
    var g = (typeof window !== 'undefined') ? window : globalThis;
    var a = g.hallwayAudio;
    if (a) {
        a.pos = a.written;
        a.read = a.written;
    }
});

EM_JS(void, hw_audio_close, (), {
    var g = (typeof window !== 'undefined') ? window : globalThis;
    if (g.hallwayAudio) g.hallwayAudio.close();
});

}  // namespace

bool WebAudioDevice::open(int rate, std::string& error) {
    close();
    switch (hw_audio_open(rate, kRingSamples, kNodeFrames)) {
    case 0: break;
    case 1: error = "this browser has no Web Audio (AudioContext); playing silently"; return false;
    case 2: error = "the browser refused an AudioContext; playing silently"; return false;
    default: error = "this browser's Web Audio has no ScriptProcessorNode; playing silently"; return false;
    }
    open_ = true;
    const int contextRate = int(hw_audio_context_rate());
    std::string line = "audio: Web Audio at " + std::to_string(contextRate) + " Hz";
    if (contextRate != rate) line += ", resampled from " + std::to_string(rate) + " Hz";
    if (!hw_audio_running()) line += ", starts on the first touch";
    Log::Info(line);
    return true;
}

void WebAudioDevice::submit(const int16_t* samples, size_t count) {
    // the audio service hands over at most a tenth of a second at a time
    if (open_ && count) hw_audio_submit(samples, int(count));
}

size_t WebAudioDevice::queued() const { return open_ ? size_t(hw_audio_queued()) : 0; }

void WebAudioDevice::flush() {
    if (open_) hw_audio_flush();
}

void WebAudioDevice::close() {
    if (!open_) return;
    hw_audio_close();
    open_ = false;
}

}  // namespace hw
#endif
// clang-format on
