#!/usr/bin/python3
"""numpy's time for the same transforms bench_spectral runs, on the same data.

The real_fft cases time np.fft.rfft alone on a frame already windowed.

Prints one line per case: "<name> <seconds per call>". Started by
bench_spectral itself so both sides are measured in one run.
"""
import sys
import timeit

import numpy as np


def signal(n, amp, freq):
    i = np.arange(n, dtype=np.uint64)
    state = (i * np.uint64(2654435761) + np.uint64(12345)) % np.uint64(2**32)
    noise = state.astype(np.float64) / 2.0**32 - 0.5
    k = np.arange(n, dtype=np.float64)
    return k * 0.001 + noise * 1e-6, amp * np.sin(2.0 * np.pi * freq * k * 0.001) + noise


def median_interval(t):
    d = np.diff(t[np.isfinite(t)])
    return np.median(d[np.isfinite(d)])


def prepare(frames):
    gaps = ~np.isfinite(frames)
    clean = np.where(gaps, 0.0, frames)
    counts = np.maximum((~gaps).sum(axis=-1, keepdims=True), 1)
    return np.where(gaps, 0.0, clean - clean.sum(axis=-1, keepdims=True) / counts)


def peaks(a, limit=10):
    left = np.concatenate(([True], a[1:] > a[:-1]))
    right = np.concatenate((a[:-1] >= a[1:], [True]))
    idx = np.nonzero(left & right & (a > 0))[0]
    return idx[np.argsort(-a[idx], kind="stable")][:limit]


def spectrum(t, v, n_fft):
    interval = median_interval(t)
    x = prepare(v[-n_fft:])
    w = np.hanning(len(x))
    bins = np.fft.rfft(x * w, n=n_fft) * (2.0 / w.sum())
    bins[0] /= 2.0
    bins[-1] /= 2.0
    amp = np.abs(bins)
    freqs = np.arange(n_fft // 2 + 1) / (n_fft * interval)
    return freqs, amp, peaks(amp)


def spectrogram(t, v, n_fft, hop):
    interval = median_interval(t)
    available = 1 + (len(v) - n_fft) // hop
    stride = 1 if available <= 2000 else -(-available // 2000)
    starts = np.arange(0, available, stride) * hop
    frames = np.lib.stride_tricks.sliding_window_view(v, n_fft)[starts]
    w = np.hanning(n_fft)
    bins = np.fft.rfft(prepare(frames) * w, axis=-1) * (2.0 / w.sum())
    bins[:, 0] /= 2.0
    bins[:, -1] /= 2.0
    return t[starts + n_fft // 2], np.arange(n_fft // 2 + 1) / (n_fft * interval), np.abs(bins)


def best(fn, number, repeat=5):
    return min(timeit.repeat(fn, number=number, repeat=repeat)) / number


def windowed_rfft(n):
    """np.fft.rfft alone, of a frame windowed before timing."""
    _, v = signal(n, 1.0, 123.0)
    frame = v * np.hanning(n)
    timer = timeit.Timer("rfft(frame)", globals={"rfft": np.fft.rfft, "frame": frame})
    number, _ = timer.autorange()
    return min(timer.repeat(repeat=5, number=number)) / number


def main():
    for n in (1024, 32768):
        print(f"real_fft/{n}", windowed_rfft(n))
    t, v = signal(32768, 1.0, 123.0)
    print("spectrum_32768", best(lambda: spectrum(t, v, 32768), 50))
    t, v = signal(10_000_000, 1.0, 123.0)
    print("spectrogram_1e7_1024_50", best(lambda: spectrogram(t, v, 1024, 512), 1, repeat=5))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
