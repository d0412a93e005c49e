"""A small HTTPS server on 127.0.0.1 for download tests.

Usage: https_server.py CERT KEY DOCROOT LOG
Prints the chosen port on its first line, then serves until killed.

Routes:
  /files/NAME               the file DOCROOT/NAME, written in 600-byte pieces
  /redirect/N/NAME          N redirects (N >= 1), the last to /files/NAME
  /to-http/NAME             a redirect to plain http
  /status/CODE              an answer with that status
  /stall/NAME               half of the file, then silence
  /trickle/NAME             the file one byte every 0.2 s (above any low-speed floor, never done
                            soon); /trickle/NAME?unsized leaves out Content-Length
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

    def send_file(self, name, stall=False, trickle=False, sized=True):
        path = os.path.join(docroot, os.path.basename(name))
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            self.send_error(404)
            return
        self.send_response(200)
        if sized:
            self.send_header("Content-Length", str(len(data)))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        if trickle:
            try:
                for i in range(len(data)):
                    self.wfile.write(data[i : i + 1])
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass  # the client gave up
            self.close_connection = True
            return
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
        path, _, query = self.path.partition("?")
        parts = path.split("/")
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
        elif kind == "trickle" and len(parts) == 3:
            self.send_file(parts[2], trickle=True, sized=query != "unsized")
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
