#!/usr/bin/env python3
"""The fleet rows of scripts/bench, on a three-node nats-server cluster of
a fresh fleet folder in SCRATCH (everything it starts is stopped again):

- FILES quarantines (4 KiB files) sent to one running agent, from the first
  publication to the last reply, against the same FILES quarantines through
  one `sorvane-host serve` (its whole run), in alternating runs; medians of
  RUNS runs of each;
- 50 agents x 100 quarantines at once: commands per second, and p50 and p99
  of each command's time from its publication to its reply.

  fleet_bench.py BIN SCRATCH FILES RUNS OUT

BIN holds sorvane-host, sorvane-fleet and sorvane_fleet_load. OUT gets JSON
(seconds and milliseconds), with "error" set when a run did not do
everything it was asked.
"""
import json, os, shutil, socket, statistics, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_files  # noqa: E402

bin_dir, scratch, files, runs, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
HOST = os.path.join(bin_dir, "sorvane-host")
FLEET = os.path.join(bin_dir, "sorvane-fleet")
LOAD = os.path.join(bin_dir, "sorvane_fleet_load")
MANY, EACH = 50, 100
started = []


def accepts(port):
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def free_base():
    for base in range(34222, 60000, 300):
        if not any(accepts(p) for p in (base, base + 1, base + 2, base + 100, base + 101, base + 102)):
            return base
    raise RuntimeError("no free ports")


make_files = bench_files.make_files


def doc(i, path, md5):
    return {"optype": "quara_file", "cmd_idx": str(i), "checksum": md5, "webshell_path": path}


def serve_run(root):
    made = make_files(root, files)
    agent = os.path.join(root, "agent")
    with open(os.path.join(root, "serve.in"), "w") as f:
        f.writelines(json.dumps({"to": "server", "doc": doc(i, p, m)}) + "\n" for i, (p, m) in enumerate(made))
    subprocess.run([HOST, "--agent-dir", agent, "list"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(root, "serve.in")) as stdin:
        start = time.perf_counter()
        run = subprocess.run([HOST, "--agent-dir", agent, "serve"], stdin=stdin, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        took = time.perf_counter() - start
    ok = run.stdout.count(b'"sresult":"quara_file ok"')
    left = sum(os.path.exists(p) for p, _ in made)
    return took, None if ok == files and left == 0 else "serve: %d of %d taken, %d left" % (ok, files, left)


def load(fleet, commands, name):
    listing = os.path.join(scratch, name + ".commands")
    with open(listing, "w") as f:
        f.writelines("%s\t%d\t%s\n" % (a, s, json.dumps(d, separators=(",", ":"))) for a, s, d in commands)
    result = os.path.join(scratch, name + ".json")
    subprocess.run([LOAD, fleet, listing, result], stderr=subprocess.DEVNULL)
    with open(result) as f:
        return json.load(f)


def start_agent(fleet, agent_id, agent_dir):
    subprocess.run([HOST, "--agent-dir", agent_dir, "list"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    log = open(agent_dir + ".log", "w")
    p = subprocess.Popen([HOST, "--agent-dir", agent_dir, "agent", "--fleet", os.path.join(fleet, "agents", agent_id)],
                         stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    started.append(p)
    return p


def stop(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(20)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def main():
    result = {"files": files, "runs": runs, "error": None}
    fleet = os.path.join(scratch, "fleet")
    many = ["m%02d" % i for i in range(MANY)]
    base = free_base()
    subprocess.run([FLEET, "init", fleet, "--agents", ",".join(["solo"] + many), "--nodes", "3", "--port", str(base)],
                   check=True, stdout=subprocess.DEVNULL)
    for k in (1, 2, 3):
        log = open(os.path.join(scratch, "n%d.log" % k), "w")
        started.append(subprocess.Popen(["nats-server", "-c", os.path.join(fleet, "nodes", "n%d.conf" % k)],
                                        stdout=log, stderr=log))
    for k in (0, 1, 2):
        for _ in range(100):
            if accepts(base + k):
                break
            time.sleep(0.1)
    for _ in range(30):
        if subprocess.run([FLEET, "--fleet", fleet, "provision"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            break
        time.sleep(1)
    else:
        raise RuntimeError("provision failed")

    solo = os.path.join(scratch, "solo")
    start_agent(fleet, "solo", solo)
    time.sleep(2)
    times = {"serve": [], "fleet": []}
    seq = 0
    for r in range(runs):
        for name in (("serve", "fleet") if r % 2 == 0 else ("fleet", "serve")):
            root = os.path.join(scratch, "%s%d" % (name, r))
            os.makedirs(root)
            if name == "serve":
                took, error = serve_run(root)
            else:
                made = make_files(root, files)
                commands = []
                for i, (p, m) in enumerate(made):
                    seq += 1
                    commands.append(("solo", seq, doc(i, p, m)))
                got = load(fleet, commands, "solo%d" % r)
                left = sum(os.path.exists(p) for p, _ in made)
                took = got.get("seconds")
                error = got.get("error") or (left and "fleet: %d files left" % left) or None
            shutil.rmtree(root, ignore_errors=True)
            result["error"] = result["error"] or error
            times[name].append(took or 0.0)
    for name, values in times.items():
        result[name] = statistics.median(values)

    for a in many:
        start_agent(fleet, a, os.path.join(scratch, a))
    time.sleep(3)
    made = {a: make_files(os.path.join(scratch, "www-" + a), EACH) for a in many}
    commands = [(a, i + 1, doc(i, *made[a][i])) for i in range(EACH) for a in many]
    got = load(fleet, commands, "many")
    left = sum(os.path.exists(p) for a in many for p, _ in made[a])
    result["many"] = {"agents": MANY, "each": EACH, "per_second": got.get("per_second"),
                      "p50_ms": got.get("p50_ms"), "p99_ms": got.get("p99_ms"), "seconds": got.get("seconds")}
    result["error"] = result["error"] or got.get("error") or (left and "many: %d files left" % left) or None
    return result


try:
    result = main()
except Exception as e:  # the rows say what failed
    result = {"error": "fleet bench: %s" % e}
finally:
    for p in reversed(started):
        stop(p)
with open(out, "w") as f:
    json.dump(result, f)
print(json.dumps(result))
