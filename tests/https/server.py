#!/usr/bin/python3
"""Local HTTPS servers for the HTTPS client tests, all on 127.0.0.1, in one process.

Usage: server.py CERT_DIR LOG [LIFETIME_SECONDS]
Starts one listener per row of LISTENERS (certificate files from make_certs.sh in CERT_DIR) and prints
their ports on one line of standard output: "name=port name=port ...". Every request is appended to
LOG as one JSON line, before the answer. The process ends by itself after LIFETIME_SECONDS (10).
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time

# name: (certificate, how it answers)
#   ok             200
#   status403      403
#   silent         reads the request and never answers
#   redirect_http  302 to the same path over plain http
#   redirect_loop  307 to the same path, forever
LISTENERS = {
    "ok": ("server", "ok"),
    "status403": ("server", "status403"),
    "silent": ("server", "silent"),
    "other_ca": ("other_server", "ok"),
    "wrong_host": ("wrong_host", "ok"),
    "redirect_http": ("server", "redirect_http"),
    "redirect_loop": ("server", "redirect_loop"),
}


def main():
    cert_dir, log_path = sys.argv[1], sys.argv[2]
    lifetime = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    deadline = time.monotonic() + lifetime
    log_lock = threading.Lock()

    def handler_for(name, mode):
        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *unused):
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length).decode("latin-1")
                record = {"listener": name, "path": self.path,
                          "content_type": self.headers.get("Content-Type"),
                          "expect": self.headers.get("Expect"), "body": body}
                with log_lock, open(log_path, "a", encoding="utf-8") as log:
                    log.write(json.dumps(record) + "\n")
                if mode == "silent":
                    time.sleep(max(0.0, deadline - time.monotonic()))
                    return
                if mode.startswith("redirect"):
                    scheme = "http" if mode == "redirect_http" else "https"
                    self.send_response(302 if scheme == "http" else 307)
                    self.send_header("Location",
                                     f"{scheme}://127.0.0.1:{self.server.server_port}{self.path}")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                reply = b'{"ok":true}'
                self.send_response(403 if mode == "status403" else 200)
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

        return Handler

    ports = []
    for name, (cert, mode) in LISTENERS.items():
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler_for(name, mode))
        server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(cert_dir, cert + ".pem"), os.path.join(cert_dir, cert + ".key"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
        ports.append(f"{name}={server.server_port}")
    print(" ".join(ports), flush=True)
    time.sleep(max(0.0, deadline - time.monotonic()))
    os._exit(0)


if __name__ == "__main__":
    main()
