"""probe() from several threads at once, against the replay build (whose
probes return at once) in a process of its own: every thread gets the whole
list every time."""
import json
import os
import pathlib
import subprocess
import sys

FOUR_THREADS = """
import json, sys, threading, tarvix
# Threads switch as often as the interpreter lets them: the calls overlap.
sys.setswitchinterval(1e-6)
alone = tarvix.probe()
lengths = [[] for _ in range(4)]
def probe_rounds(slot):
    for _ in range(50):
        info = tarvix.probe()
        lengths[slot].append(len(info.caps) if info == alone else -len(info.caps))
threads = [threading.Thread(target=probe_rounds, args=(slot,)) for slot in range(4)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(json.dumps({"alone": len(alone.caps), "lengths": lengths}))
"""


def test_four_threads_probing_at_once_each_get_the_whole_list():
    dump = pathlib.Path(os.environ["TARVIX_PROCESSOR_DIR"]) / "intel_core_i7_8700k_coffeelake.txt"
    env = dict(os.environ, TARVIX_LIBRARY=os.environ["TARVIX_REPLAY_LIBRARY"], TARVIX_DUMP=str(dump))
    done = subprocess.run([sys.executable, "-c", FOUR_THREADS], env=env, capture_output=True,
                          check=True)
    result = json.loads(done.stdout)
    assert result["alone"] > 0
    assert result["lengths"] == [[result["alone"]] * 50] * 4
