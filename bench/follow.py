#!/usr/bin/env python3
"""Following a deployment whose log grows to many lines.

    bench/follow.py <build dir> [lines]       (default 100000 lines)

Starts the sandbox, gives the seeded application "web" a build that writes `lines` extra
log lines over a few seconds, and runs `vantyx deploy --wait` against it. Checks that
every log line reached standard output exactly once and in order, and reports the
client's CPU time and peak memory beside a baseline run that follows a short log, and
the size of the largest log response.
"""
import json
import os
import subprocess
import sys
import time
import urllib.request

TOKEN = "vxs_demo_0123456789abcdef0123456789abcdef"
PROJECT = "5b0e6c1a-3f2d-4c8e-9a71-0d4e2b6f8a13"
WEB = "0f1e2d3c-4b5a-4697-8877-66554433a201"
API = "0f1e2d3c-4b5a-4697-8877-66554433a202"
STEP_MS = 3000  # the long build spreads its lines over one step, so several polls see it grow


def call(url, method="GET", body=None, headers=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(url, data=data, method=method, headers=headers or {})
    with urllib.request.urlopen(req, timeout=120) as r:
        return r.read()


def follow(vantyx, base, app, out_path, env):
    """Runs deploy --wait; returns (exit code, user s, sys s, peak KiB, wall s)."""
    with open(out_path, "wb") as out:
        start = time.monotonic()
        p = subprocess.Popen(
            [vantyx, "--api-url", base, "--token", TOKEN, "--project", PROJECT, "--app", app,
             "deploy", "--wait"], stdout=out, stderr=subprocess.DEVNULL, env=env)
        _, status, ru = os.wait4(p.pid, 0)
        wall = time.monotonic() - start
    return os.waitstatus_to_exitcode(status), ru.ru_utime, ru.ru_stime, ru.ru_maxrss, wall


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    lines = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    vantyx = os.path.join(build, "vantyx")
    sandbox = os.path.join(build, "sandbox", "vantyx-sandbox")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    fixture = json.load(open(os.path.join(root, "sandbox", "fixtures", "default.json")))
    for p in fixture["projects"]:
        for a in p["applications"]:
            if a["id"] == WEB:
                a["_log_lines"] = lines

    sb = subprocess.Popen([sandbox, "--port", "0", "--step-ms", str(STEP_MS), "--exit-with-stdin"],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    base = sb.stdout.readline().decode().strip()
    env = {"PATH": "/usr/bin:/bin", "HOME": "/nonexistent", "LANG": "C.UTF-8",
           "VANTYX_CONFIG": "/nonexistent/config.yml", "HTTPS_PROXY": base, "HTTP_PROXY": base}
    try:
        call(base + "/_sandbox/reset", "POST", fixture)
        tmp = "/tmp/vantyx-bench-follow.%d" % os.getpid()

        code, bu, bs, base_kib, _ = follow(vantyx, base, API, tmp, env)
        assert code == 0, "baseline run failed with %d" % code

        call(base + "/_sandbox/requests", "DELETE")
        code, user, system, peak_kib, wall = follow(vantyx, base, WEB, tmp, env)
        assert code == 0, "long-log run failed with %d" % code
        out = open(tmp, "rb").read().decode().split("\n")
        os.unlink(tmp)

        reqs = json.loads(call(base + "/_sandbox/requests"))["requests"]
        log_reqs = [r for r in reqs if r["path"].endswith("/logs")]
        dep_id = log_reqs[-1]["path"].split("/")[-2]
        raw = call("%s/v1/applications/%s/deployments/%s/logs" % (base, WEB, dep_id),
                   headers={"Authorization": "Bearer " + TOKEN, "X-Vantyx-Project": PROJECT})
        full = [l["body"] for l in json.loads(raw)["logs"]]

        # created line, the whole log once in order, finished line, final empty piece
        assert out[0].startswith("Deployment #") and "created" in out[0], out[0]
        assert out[-2].endswith("finished: available"), out[-2]
        assert out[-1] == ""
        streamed = out[1:-2]
        assert streamed == full, "streamed %d lines, log has %d" % (len(streamed), len(full))
        numbered = [l for l in streamed if "] Compiling src/module_" in l]
        assert len(numbered) == lines and len(set(numbered)) == lines

        growth = peak_kib - base_kib
        print("log lines printed          %d (each once, in order; %d log polls)" %
              (len(streamed), len(log_reqs)))
        print("largest log response       %d KiB" % (len(raw) // 1024))
        print("client CPU (user + sys)    %.2f s + %.2f s (wall %.1f s, mostly waiting)" %
              (user, system, wall))
        print("peak memory                %d KiB (baseline %d KiB, CPU %.2f s)" %
              (peak_kib, base_kib, bu + bs))
        print("growth over baseline       %d KiB = %.2fx the largest response (goal <= 3x)" %
              (growth, growth / (len(raw) / 1024)))
    finally:
        sb.stdin.close()
        sb.wait(timeout=30)


if __name__ == "__main__":
    main()
