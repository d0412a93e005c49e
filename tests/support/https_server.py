"""A small HTTPS server on 127.0.0.1 for download tests.

Usage: https_server.py CERT KEY DOCROOT LOG
Prints the chosen port on its first line, then serves until killed.

Routes:
  /files/NAME               the file DOCROOT/NAME, written in 600-byte pieces
  /redirect/N/NAME          N redirects (N >= 1), the last to /files/NAME
  /to-http/NAME             a redirect to plain http
  /status/CODE              an answer with that status
  /stall/NAME               half of the file, then silence
Every request path is appended to LOG.
"""
import http.server
import os
import ssl
import sys
import threading
import time

cert, key, docroot, log_path = sys.argv[1:5]
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_file(self, name, stall=False):
        path = os.path.join(docroot, os.path.basename(name))
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if stall:
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            time.sleep(3600)
            return
        for i in range(0, len(data), 600):
            self.wfile.write(data[i : i + 600])
            self.wfile.flush()

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        with log_lock, open(log_path, "a") as log:
            log.write(self.path + "\n")
        parts = self.path.split("/")
        kind = parts[1] if len(parts) > 1 else ""
        if kind == "files" and len(parts) == 3:
            self.send_file(parts[2])
        elif kind == "redirect" and len(parts) == 4:
            n = int(parts[2])
            self.redirect(f"/redirect/{n - 1}/{parts[3]}" if n > 1 else f"/files/{parts[3]}")
        elif kind == "to-http" and len(parts) == 3:
            self.redirect(f"http://127.0.0.1:{self.server.server_port}/files/{parts[2]}")
        elif kind == "status" and len(parts) == 3:
            body = b"no such thing here"
            self.send_response(int(parts[2]))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif kind == "stall" and len(parts) == 3:
            self.send_file(parts[2], stall=True)
        else:
            self.send_error(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_port, flush=True)
server.serve_forever()
