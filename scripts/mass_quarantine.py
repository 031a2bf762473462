#!/usr/bin/env python3
"""The mass rows of scripts/bench, on fresh files of 4 KiB, 100 to a folder,
in SCRATCH, in alternating runs:

- FILES files taken by one `sorvane-host serve`, against the same number
  taken by `clamscan --move` with their MD5s as its only signatures (an
  .hdb file);
- the same FILES files put back by `restore_file` commands through one
  `serve`, against their quarantine through one `serve` just before;
- 10 * FILES files put back by one `restore-since`, against their
  quarantine through one `serve` just before.

The medians of RUNS runs of each are written to OUT as JSON (seconds), with
"error" set when a run did not take or put back every file.

  mass_quarantine.py HOST SCRATCH FILES RUNS OUT
"""
import hashlib, json, os, shutil, statistics, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_files  # noqa: E402

host, scratch, files, runs, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]


def make_files(root, count=files):
    return bench_files.make_files(root, count)


def serve(root, agent, made, optype, expect):
    lines = "".join(json.dumps({"to": "server", "doc": {"optype": optype, "cmd_idx": str(i), "checksum": md5,
                                                          "webshell_path": path}}) + "\n"
                    for i, (path, md5) in enumerate(made))
    with open(os.path.join(root, optype + ".in"), "w") as f:
        f.write(lines)
    with open(os.path.join(root, optype + ".in")) as stdin:
        start = time.perf_counter()
        run = subprocess.run([host, "--agent-dir", agent, "serve"], stdin=stdin, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        took = time.perf_counter() - start
    ok = run.stdout.count(expect)
    return took, run.returncode, ok


def check_back(made, what):
    wrong = 0
    for path, md5 in made:
        try:
            with open(path, "rb") as f:
                wrong += hashlib.md5(f.read()).hexdigest() != md5
        except OSError:
            wrong += 1
    return None if wrong == 0 else "%s: %d of %d files not back as they were" % (what, wrong, len(made))


def quarantine(root, made):
    agent = os.path.join(root, "agent")
    # The agent's store is set up once, when it is installed (list only
    # reads a store).
    subprocess.run([host, "--agent-dir", agent, "cleanup"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    took, code, ok = serve(root, agent, made, "quara_file", b'"iresult":1,"sresult":"quara_file ok"')
    left = sum(os.path.exists(p) for p, _ in made)
    error = None if code == 0 and ok == len(made) and left == 0 else \
        "serve: exit %d, %d of %d taken, %d left" % (code, ok, len(made), left)
    return agent, took, error


def ours(root):
    """Quarantine, then restore, of the same files, each through one serve."""
    made = make_files(root)
    agent, took, error = quarantine(root, made)
    if error:
        return took, None, error
    back, code, ok = serve(root, agent, made, "restore_file", b'"iresult":1,"sresult":"restore_file ok"')
    error = check_back(made, "restore_file") if code == 0 and ok == len(made) else \
        "serve of restores: exit %d, %d of %d put back" % (code, ok, len(made))
    return took, back, error


def by_time(root):
    """Quarantine through serve, then restore-since, of ten times as many files."""
    made = make_files(root, 10 * files)
    agent, took, error = quarantine(root, made)
    if error:
        return took, None, error
    start = time.perf_counter()
    run = subprocess.run([host, "--agent-dir", agent, "restore-since", "60"], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    back = time.perf_counter() - start
    error = check_back(made, "restore-since") if run.returncode == 0 else \
        "restore-since: exit %d: %s" % (run.returncode, run.stderr.decode(errors="replace")[:200])
    return took, back, error


def theirs(root):
    made = make_files(root)
    sigs = os.path.join(root, "shells.hdb")
    with open(sigs, "w") as f:
        f.writelines("%s:4096:Sorvane.Bench.Shell\n" % md5 for _, md5 in made)
    moved = os.path.join(root, "moved")
    os.makedirs(moved)
    start = time.perf_counter()
    run = subprocess.run(["clamscan", "--no-summary", "--database=" + sigs, "--move=" + moved, "-r",
                          os.path.join(root, "www")], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    left = sum(os.path.exists(p) for p, _ in made)
    taken = len(os.listdir(moved))
    # clamscan exits 1 when it found something.
    error = None if run.returncode == 1 and taken == files and left == 0 else \
        "clamscan: exit %d, %d of %d moved, %d left: %s" % (run.returncode, taken, files, left,
                                                            run.stderr.decode(errors="replace")[:200])
    return took, error


times = {"ours": [], "theirs": [], "restores": [], "quarantines_10x": [], "restore_since_10x": []}
error = None
if shutil.which("clamscan") is None:
    error = "clamscan is not installed"


def note(failed):
    global error
    error = error or failed


for r in range(runs if error is None else 0):
    steps = ("ours", "theirs", "by_time") if r % 2 == 0 else ("by_time", "theirs", "ours")
    for name in steps:
        root = os.path.join(scratch, "%s%d" % (name, r))
        os.makedirs(root)
        if name == "ours":
            took, back, failed = ours(root)
            times["ours"].append(took)
            if back is not None:
                times["restores"].append(back)
        elif name == "theirs":
            took, failed = theirs(root)
            times["theirs"].append(took)
        else:
            took, back, failed = by_time(root)
            times["quarantines_10x"].append(took)
            if back is not None:
                times["restore_since_10x"].append(back)
        shutil.rmtree(root, ignore_errors=True)
        if failed:
            note(failed)
result = {"files": files, "runs": runs, "error": error}
for name, values in times.items():
    result[name] = statistics.median(values) if values else None
with open(out, "w") as f:
    json.dump(result, f)
