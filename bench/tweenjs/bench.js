// The tween benchmark's work in @tweenjs/tween.js, as a peer: N tweens of {x, y, z}
// objects over 1 s with out-quad, stepped at 60 Hz (endless repeats keep N alive).
// Prints one JSON line per N: {"lib": "tweenjs", "n": N, "ns_per_tween": ...}.
// Usage: node bench.js [N ...]   (module path from $TWEENJS_MODULE, else the usual lookup)
'use strict';
const TWEEN = require(process.env.TWEENJS_MODULE || '@tweenjs/tween.js');

// the same start and end points as bench/tween_bench.cpp
function point(i, salt) {
    const h = (Math.imul(i, 2654435761) + Math.trunc(salt * 1000)) >>> 0;
    return [(h % 997) * 0.01, ((h >>> 10) % 991) * 0.01, ((h >>> 20) % 983) * 0.01];
}

function run(n) {
    const group = new TWEEN.Group();
    const values = [];
    for (let i = 0; i < n; i++) {
        const a = point(i, 1), b = point(i, 2);
        const v = {x: a[0], y: a[1], z: a[2]};
        values.push(v);
        new TWEEN.Tween(v, group).to({x: b[0], y: b[1], z: b[2]}, 1000)
            .easing(TWEEN.Easing.Quadratic.Out).repeat(Infinity).start(0);
    }
    const dt = 1000 / 60;
    let t = 0;
    for (let f = 0; f < 120; f++) group.update((t += dt));  // warm-up: the JIT settles
    // as many frames as make about half a second of work
    let frames = 0;
    const t0 = process.hrtime.bigint();
    let elapsed = 0n;
    do {
        for (let f = 0; f < 10; f++) group.update((t += dt));
        frames += 10;
        elapsed = process.hrtime.bigint() - t0;
    } while (elapsed < 500000000n);
    return Number(elapsed) / (frames * n);
}

const sizes = process.argv.slice(2).map(Number);
for (const n of sizes.length ? sizes : [10000, 100000])
    console.log(JSON.stringify({lib: 'tweenjs', n, ns_per_tween: run(n)}));
