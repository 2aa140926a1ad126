"""A service that accepts the connection and closes it without an answer, on
the Chromium double: the engine's own error (an empty response, or the
connection closed in the handshake) reaches the client as a WebErrorStatus no
outage is named by, and the client takes it for one all the same: the
offline page, retried on its back-off, and the service's page once it
answers."""

import socket
import ssl
import threading
import unittest

from wine_session import WineSession, wait_until

HOME = "https://app.mirvel.io/"


class ClosingServer:
    """Accepts on the service's port, finishes the TLS handshake and hangs up."""

    def __init__(self, port, certificate):
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(certificate.cert_file, certificate.key_file)
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(16)
        self.accepted = 0
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.accepted += 1
            try:
                with self.tls.wrap_socket(conn, server_side=True) as tls:
                    tls.recv(1)  # the request begins: no answer, just the end
            except (OSError, ssl.SSLError):
                pass
            finally:
                conn.close()

    def stop(self):
        self.sock.close()
        self.thread.join(timeout=10)


class ChromiumClosedConnection(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="chromium")
        try:
            service = cls.session.service
            service.stop()
            closer = ClosingServer(service.port, cls.session.services.certificate)
            cls.app = cls.session.start_app()
            wait_until(lambda: any(line.startswith("navigate-to-string 1") for line in cls.session.transcript())
                       or cls.app.poll() is not None, timeout=120, what="the offline page")
            cls.accepted = closer.accepted
            closer.stop()
            service.start()
            wait_until(lambda: service.gets.count("/") >= 1 or cls.app.poll() is not None, timeout=120,
                       what="the service's page again")
            wait_until(lambda: any(line.endswith("success=1") and line.startswith("navigation-completed")
                                   for line in cls.session.transcript()), timeout=60, what="its load")
            cls.transcript = cls.session.transcript()
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_the_closed_connection_is_an_outage_and_the_page_comes_back(self):
        self.assertIsNone(self.app.poll(), WineSession.stderr_of(self.app))
        self.assertGreaterEqual(self.accepted, 1)
        failed = [line for line in self.transcript if line.startswith("load-failed ")]
        self.assertTrue(failed, self.transcript)
        self.assertIn(failed[0].split(" ")[2], ("net::ERR_EMPTY_RESPONSE", "net::ERR_CONNECTION_CLOSED"))
        self.assertIn("navigation-completed 1 success=0 status=ERROR_HTTP_INVALID_SERVER_RESPONSE", self.transcript)
        with open("%s.string1.html" % self.session.transcript_path, encoding="utf-8") as f:
            self.assertIn("Try again", f.read())


if __name__ == "__main__":
    unittest.main()
