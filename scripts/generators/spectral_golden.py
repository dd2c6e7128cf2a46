#!/usr/bin/python3
"""Golden spectra and spectrogram frames computed with numpy's rfft.

Writes tests/fixtures/spectral/golden.json. The test signal is rebuilt by the
C++ tests from the same formula (signal() below), so only the parameters and
the expected transforms are stored. Run with Debian's interpreter:
    /usr/bin/python3 scripts/generators/spectral_golden.py
"""
import json
import pathlib

import numpy as np

OUT = pathlib.Path(__file__).resolve().parents[2] / "tests/fixtures/spectral/golden.json"

WINDOWS = {
    "rectangular": lambda m: np.ones(m),
    "hann": np.hanning,
    "hamming": np.hamming,
    "blackman": np.blackman,
}


def signal(n, amp, freq, nan_at):
    """Times and values: a tone plus integer-hash noise, with a jittered clock."""
    i = np.arange(n, dtype=np.uint64)
    state = (i * np.uint64(2654435761) + np.uint64(12345)) % np.uint64(2**32)
    noise = state.astype(np.float64) / 2.0**32 - 0.5
    k = np.arange(n, dtype=np.float64)
    values = amp * np.sin(2.0 * np.pi * freq * k * 0.001) + noise
    times = k * 0.001 + noise * 1e-6
    values[list(nan_at)] = np.nan
    return times, values


def median_interval(times):
    t = times[np.isfinite(times)]
    d = np.diff(t)
    return float(np.median(d[np.isfinite(d)]))


def prepare(frames, remove_mean):
    frames = np.atleast_2d(np.array(frames, dtype=np.float64))
    gaps = ~np.isfinite(frames)
    clean = np.where(gaps, 0.0, frames)
    if remove_mean:
        counts = (~gaps).sum(axis=1)
        means = np.where(counts > 0, clean.sum(axis=1) / np.maximum(counts, 1), 0.0)
        clean = np.where(gaps, 0.0, clean - means[:, None])
    return clean, int(gaps.sum())


def scaled_rfft(prepared, window, n_fft):
    w = WINDOWS[window](prepared.shape[1])
    x = np.fft.rfft(prepared * w, n=n_fft, axis=-1) * (2.0 / w.sum())
    x[:, 0] /= 2.0
    x[:, -1] /= 2.0
    return x


def spectrum_case(name, window, n_fft, remove_mean, n, amp, freq, nan_at, manual_rate=None):
    times, values = signal(n, amp, freq, nan_at)
    interval = 1.0 / manual_rate if manual_rate else median_interval(times)
    segment = values[-n_fft:] if n > n_fft else values
    prepared, gaps = prepare(segment, remove_mean)
    bins = scaled_rfft(prepared, window, n_fft)[0]
    return {
        "name": name, "window": window, "fft_size": n_fft, "remove_mean": remove_mean,
        "n": n, "amp": amp, "freq": freq, "nan_at": list(nan_at), "manual_rate": manual_rate,
        "used_samples": len(segment), "non_finite": gaps,
        "frequencies": (np.arange(n_fft // 2 + 1) / (n_fft * interval)).tolist(),
        "real": bins.real.tolist(), "imag": bins.imag.tolist(),
    }


def spectrogram_case(name, window, n_fft, overlap, remove_mean, n, amp, freq, nan_at, rows):
    times, values = signal(n, amp, freq, nan_at)
    hop = max(1, int(round(n_fft * (1 - overlap / 100))))
    length = min(n_fft, n)
    if n < n_fft:
        starts = np.array([0])
        available, stride = 1, 1
    else:
        available = 1 + (n - n_fft) // hop
        stride = 1 if available <= 2000 else -(-available // 2000)
        starts = np.arange(0, available, stride) * hop
    frames = np.lib.stride_tricks.sliding_window_view(values, length)[starts]
    prepared, gaps = prepare(frames, remove_mean)
    bins = scaled_rfft(prepared, window, n_fft)
    centres = np.clip(starts + length // 2, 0, n - 1)
    rows = [r if r >= 0 else len(starts) + r for r in rows]
    return {
        "name": name, "window": window, "fft_size": n_fft, "overlap": overlap, "remove_mean": remove_mean,
        "n": n, "amp": amp, "freq": freq, "nan_at": list(nan_at),
        "frames_available": int(available), "frame_stride": int(stride), "frame_count": len(starts),
        "non_finite": gaps, "frame_times": times[centres].tolist(),
        "frequencies": (np.arange(n_fft // 2 + 1) / (n_fft * median_interval(times))).tolist(),
        "rows": rows,
        "real": [bins[r].real.tolist() for r in rows], "imag": [bins[r].imag.tolist() for r in rows],
    }


def main():
    spectra = [
        spectrum_case("hann tail with gaps", "hann", 512, True, 1800, 1.5, 62.5, [1500, 1701]),
        spectrum_case("blackman zero padded", "blackman", 1024, False, 700, 0.75, 101.3, []),
        spectrum_case("hamming exact length", "hamming", 256, True, 256, 2.0, 250.0, [0]),
        spectrum_case("rectangular manual rate", "rectangular", 2048, False, 5000, 3.0, 17.0, [], 1000.0),
    ]
    spectrograms = [
        spectrogram_case("hann half overlap", "hann", 256, 50, True, 3000, 1.0, 120.0, [700], [0, 5, -1]),
        spectrogram_case("blackman three quarters", "blackman", 512, 75, True, 6000, 2.5, 33.3, [], [0, 17, -1]),
        spectrogram_case("hamming thinned", "hamming", 256, 75, False, 130000, 1.0, 200.0, [64000], [0, 500, -1]),
        spectrogram_case("rectangular single padded frame", "rectangular", 1024, 0, True, 700, 1.0, 50.0, [], [0]),
    ]
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_text(json.dumps({"spectra": spectra, "spectrograms": spectrograms}, indent=0) + "\n")


if __name__ == "__main__":
    main()
