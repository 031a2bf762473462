#!/usr/bin/env python3
"""The mass-quarantine row of scripts/bench: FILES files of 4 KiB, 100 to a
folder, taken by one `sorvane-host serve`, against the same number taken by
`clamscan --move` with their MD5s as its only signatures (an .hdb file).
Both work on fresh files in SCRATCH, in alternating runs; the medians of
RUNS runs of each are written to OUT as JSON (seconds), with "error" set
when a run did not take every file.

  mass_quarantine.py HOST SCRATCH FILES RUNS OUT
"""
import hashlib, json, os, shutil, statistics, subprocess, sys, time

host, scratch, files, runs, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]


def make_files(root):
    made = []
    for i in range(files):
        folder = os.path.join(root, "www", "d%03d" % (i // 100))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "f%05d.php" % i)
        data = os.urandom(4096)
        with open(path, "wb") as f:
            f.write(data)
        made.append((path, hashlib.md5(data).hexdigest()))
    os.sync()
    return made


def ours(root):
    made = make_files(root)
    agent = os.path.join(root, "agent")
    lines = "".join(json.dumps({"to": "server", "doc": {"optype": "quara_file", "cmd_idx": str(i), "checksum": md5,
                                                          "webshell_path": path}}) + "\n"
                    for i, (path, md5) in enumerate(made))
    with open(os.path.join(root, "serve.in"), "w") as f:
        f.write(lines)
    # The agent's store is set up once, when it is installed.
    subprocess.run([host, "--agent-dir", agent, "list"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(os.path.join(root, "serve.in")) as stdin:
        start = time.perf_counter()
        run = subprocess.run([host, "--agent-dir", agent, "serve"], stdin=stdin, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        took = time.perf_counter() - start
    ok = run.stdout.count(b'"iresult":1,"sresult":"quara_file ok"')
    left = sum(os.path.exists(p) for p, _ in made)
    error = None if run.returncode == 0 and ok == files and left == 0 else \
        "serve: exit %d, %d of %d taken, %d left" % (run.returncode, ok, files, left)
    return took, error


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


times = {"ours": [], "theirs": []}
error = None
if shutil.which("clamscan") is None:
    error = "clamscan is not installed"
for r in range(runs if error is None else 0):
    for name, step in (("ours", ours), ("theirs", theirs)) if r % 2 == 0 else (("theirs", theirs), ("ours", ours)):
        root = os.path.join(scratch, "%s%d" % (name, r))
        os.makedirs(root)
        took, failed = step(root)
        shutil.rmtree(root, ignore_errors=True)
        if failed:
            error = error or failed
        times[name].append(took)
result = {"files": files, "runs": runs, "error": error}
for name, values in times.items():
    result[name] = statistics.median(values) if values else None
with open(out, "w") as f:
    json.dump(result, f)
