"""Long computations release the GIL and stop on Ctrl-C (KeyboardInterrupt) without harm."""
import _thread
import threading
import time
import warnings

import numpy as np
import pytest

import isorates


@pytest.fixture
def lutetium(root):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return isorates.load(root / "examples" / "176Lu.sch")


def test_two_threads_compute_at_once_while_python_runs(lutetium):
    kt = np.linspace(1.0, 1000.0, 6000)
    alone = lutetium.rates(kt=kt, threads=1, excitation=False)
    results, ticks = {}, 0

    def compute(name):
        results[name] = lutetium.rates(kt=kt, threads=1, excitation=False)

    threads = [threading.Thread(target=compute, args=(name,)) for name in ("a", "b")]
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        ticks += 1  # runs only while neither call holds the GIL
        time.sleep(0.001)
    for t in threads:
        t.join()
    assert ticks > 20
    for r in results.values():
        assert np.array_equal(r.transition, alone.transition)
        assert np.array_equal(r.all_paths.decay, alone.all_paths.decay)


def test_keyboard_interrupt_stops_the_workers_and_leaves_the_module_working(lutetium):
    kt = np.linspace(1.0, 1000.0, 400000)  # about half a minute of work
    timer = threading.Timer(0.3, _thread.interrupt_main)
    started = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        lutetium.rates(kt=kt, excitation=False)
    assert time.monotonic() - started < 5
    timer.join()
    small = np.array([10.0, 100.0])
    again = lutetium.rates(kt=small, excitation=False)
    fresh = isorates.parse(lutetium.to_text()).rates(kt=small, excitation=False)
    assert np.array_equal(again.all_paths.transition, fresh.all_paths.transition)


def test_keyboard_interrupt_stops_the_monte_carlo_and_leaves_the_module_working(root):
    aluminium = isorates.load(root / "examples" / "26Al.sch")
    timer = threading.Timer(0.3, _thread.interrupt_main)
    started = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        aluminium.uncertainty(kt=[30.0], samples=1000000)  # about a minute of work
    assert time.monotonic() - started < 5
    timer.join()
    again = aluminium.uncertainty(kt=[10.0, 30.0], samples=50, seed=3)
    fresh = isorates.parse(aluminium.to_text()).uncertainty(kt=[10.0, 30.0], samples=50, seed=3)
    assert np.array_equal(again.percentiles, fresh.percentiles)
