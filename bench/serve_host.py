"""The browser host of a program under measurement, for the Python benches: started in a data folder of its own
with its services on free loopback ports, its invokes, and its end."""
import json
import os
import socket
import subprocess
import tempfile
import threading
import urllib.request


def free_port(kind=socket.SOCK_STREAM):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class ServeHost:
    def __init__(self, binary, prefix="ksrn-bench-", **env_extra):
        self.data = tempfile.mkdtemp(prefix=prefix)
        self.backup_http = free_port()
        env = dict(os.environ, XDG_DATA_HOME=self.data, HOME=self.data, KSRN_BACKUP_HTTP=str(self.backup_http),
                   KSRN_BACKUP_PORT=str(free_port(socket.SOCK_DGRAM)), KSRN_BPM_HTTP=str(free_port()))
        env.update({k: str(v) for k, v in env_extra.items()})
        self.proc = subprocess.Popen([binary, "--serve", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     env=env, text=True)
        for line in self.proc.stdout:
            if line.startswith("http://127.0.0.1:"):
                address, self.token = line.strip().split("/#k=")
                self.port = int(address.rsplit(":", 1)[1])
                break
        # The host keeps printing; its pipe must not fill.
        threading.Thread(target=lambda: [None for _ in self.proc.stdout], daemon=True).start()

    def invoke(self, name, args, timeout=30):
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}/__ksrn/invoke/{name}", json.dumps(args).encode(),
                                     {"X-Ksrn-Token": self.token, "Content-Type": "application/json"})
        return urllib.request.urlopen(req, timeout=timeout).read().decode()

    def stop(self):
        self.proc.kill()
        self.proc.wait()
