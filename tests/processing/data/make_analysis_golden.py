#!/usr/bin/python3
"""Golden values for the histogram and regression tests, from numpy.

Run with Debian's interpreter (it has numpy):
    /usr/bin/python3 tests/processing/data/make_analysis_golden.py
It rewrites analysis_golden.json beside this script. The output is committed
so that the C++ tests need no Python.
"""
import json
import os

import numpy as np

rng = np.random.default_rng(20261214)


def floats(a):
    return [float(v) for v in np.asarray(a, dtype=np.float64).ravel()]


def histogram_cases():
    cases = []
    specs = [
        # (low, high, count, sample count, spread beyond the range)
        (0.0, 1.0, 16, 500, 0.2),
        (-3.7, 12.25, 64, 1000, 1.0),
        (1e-3, 2e-3, 256, 1200, 1e-4),
        (-1e6, 1e6, 7, 400, 1e5),
        (0.1, 0.7, 13, 900, 0.05),
        (100.0, 117.0, 9, 300, 5.0),
        (-0.3, 0.3, 512, 1500, 0.0),
    ]
    for low, high, count, n, spread in specs:
        edges = np.linspace(low, high, count + 1)
        values = rng.uniform(low - spread, high + spread, n)
        # Samples exactly on edges (every edge, some several times), on both
        # range ends and just inside and outside of them.
        on_edges = np.concatenate([edges, rng.choice(edges, n // 5)])
        near = np.array([np.nextafter(low, -np.inf), np.nextafter(low, np.inf),
                         np.nextafter(high, -np.inf), np.nextafter(high, np.inf)])
        values = np.concatenate([values, on_edges, near])
        rng.shuffle(values)
        counts, hist_edges = np.histogram(values, bins=count, range=(low, high))
        counts_by_edges, _ = np.histogram(values, bins=edges)
        assert (counts == counts_by_edges).all()
        assert (hist_edges == edges).all()
        cases.append({
            "low": low, "high": high, "count": count,
            "values": floats(values),
            "edges": floats(edges),
            "counts": [int(c) for c in counts],
            "below": int((values < low).sum()),
            "above": int((values > high).sum()),
        })
    return cases


def percentile_cases():
    cases = []
    for n in (1, 2, 3, 7, 20, 101, 1000):
        values = rng.normal(3.0, 50.0, n)
        if n > 20:
            values[: n // 4] = np.round(values[: n // 4])
        ps = [0.1, 1.0, 25.0, 50.0, 75.0, 99.0, 99.9]
        cases.append({
            "values": floats(values),
            "percentiles": ps,
            "expected": floats(np.percentile(values, ps)),
            "cube_root": float(n ** (1 / 3)),
        })
    return cases


def fit(xs, ys, degree):
    xs = np.asarray(xs, dtype=np.float64)
    ys = np.asarray(ys, dtype=np.float64)
    keep = np.isfinite(xs) & np.isfinite(ys)
    fx, fy = xs[keep], ys[keep]
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        coefficients = np.polyfit(fx, fy, degree)
    residuals = fy - np.polyval(coefficients, fx)
    ss_res = float(np.sum(residuals ** 2))
    ss_tot = float(np.sum((fy - fy.mean()) ** 2))
    r2 = None if ss_tot <= 0 else 1.0 - ss_res / ss_tot
    return floats(coefficients), r2, int(keep.sum())


def regression_cases():
    cases = []

    def add(name, xs, ys, degree):
        coefficients, r2, n = fit(xs, ys, degree)
        cases.append({
            "name": name, "degree": degree,
            "xs": floats(xs), "ys": floats(ys),
            "coefficients": coefficients, "r_squared": r2, "n_samples": n,
        })

    x = rng.uniform(-5, 5, 200)
    add("noisy line", x, 2.5 * x - 1.25 + rng.normal(0, 0.3, x.size), 1)
    add("noisy parabola", x, -0.031 * x ** 2 + 3.12 * x - 77.9 + rng.normal(0, 0.5, x.size), 2)
    t = np.linspace(1000.0, 1010.0, 500)
    add("offset axis line", t, 1e-3 * t + 4.0 + rng.normal(0, 1e-4, t.size), 1)
    add("offset axis parabola", t, 0.5 * (t - 1005.0) ** 2 + rng.normal(0, 0.1, t.size), 2)
    add("two points", [1.0, 4.0], [2.0, -7.0], 1)
    add("three points", [0.0, 1.0, 3.0], [1.0, 0.0, 10.0], 2)
    add("quadratic over two distinct x", [1.0, 1.0, 2.0, 2.0, 2.0], [3.0, 5.0, 7.0, 8.0, 9.0], 2)
    add("quadratic over two distinct x far out", [1e3, 1e3, 1e3 + 1, 1e3 + 1], [1.0, 2.0, 3.0, 4.0], 2)
    add("constant y", [0.0, 1.0, 2.0, 3.0], [5.0, 5.0, 5.0, 5.0], 1)
    xn = rng.uniform(0, 100, 60)
    yn = 0.75 * xn + rng.normal(0, 2.0, xn.size)
    xn[[3, 17, 40]] = np.nan
    yn[[5, 17, 41]] = np.nan
    yn[50] = np.inf
    add("pairs with gaps", xn, yn, 1)
    add("pairs with gaps quadratic", xn, yn, 2)
    big = rng.uniform(-1, 1, 3000)
    add("many samples", big, 3.0 * big ** 2 - big + 0.5 + rng.normal(0, 0.01, big.size), 2)
    tiny = rng.uniform(0, 1e-6, 100)
    add("tiny x", tiny, 4e6 * tiny + 1.0 + rng.normal(0, 1e-3, tiny.size), 1)
    return cases


out = {
    "histogram_counts": histogram_cases(),
    "percentiles": percentile_cases(),
    "regression": regression_cases(),
}
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "analysis_golden.json")
with open(path, "w") as f:
    json.dump(out, f)  # NaN and Infinity appear as such
    f.write("\n")
