// CurlTransport's certificate probe and pinning against a TLS server on the
// loopback interface, with a certificate whose pin the command-line tools
// computed:
//   openssl x509 -in cert.pem -pubkey -noout | openssl pkey -pubin -outform der
//     | openssl dgst -sha256 -binary | base64
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/http/CurlTransport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

using namespace hestio;
using namespace hestio::platform;

namespace {

constexpr const char* certificatePem = R"(-----BEGIN CERTIFICATE-----
MIIBiTCCAS+gAwIBAgIUeHf8QJmjnXvaeZHH3s9scEXXVYkwCgYIKoZIzj0EAwIw
GTEXMBUGA1UEAwwOcHJvYmUtdGVzdC1odWIwIBcNMjYxMjA4MDMxMTA4WhgPMjEy
NjExMTQwMzExMDhaMBkxFzAVBgNVBAMMDnByb2JlLXRlc3QtaHViMFkwEwYHKoZI
zj0CAQYIKoZIzj0DAQcDQgAEvc4MbwOl9v68QiGkPmOwpSQWrEp3xD6ojiiwr/8m
ixkMEnBe7moGdGKhKZGLW42bEiGdg1k0pZB8m6kHsNwpOqNTMFEwHQYDVR0OBBYE
FIzF86N3sMAtOmltnkKAO+wZxI2mMB8GA1UdIwQYMBaAFIzF86N3sMAtOmltnkKA
O+wZxI2mMA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDSAAwRQIgfESGVsW5
/SudkS1g2Ddwz/sxpiuprrs9SQWR4FzbHYECIQDdAK/cbx0fayH5RXIMtknragru
ZAD3P8ZOqv84BMVpQQ==
-----END CERTIFICATE-----
)";
constexpr const char* keyPem = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgEIKwTfIlIVPPN8HS
+rXt6bbSEPbW9uT97rrwbZtZnGuhRANCAAS9zgxvA6X2/rxCIaQ+Y7ClJBasSnfE
PqiOKLCv/yaLGQwScF7uagZ0YqEpkYtbjZsSIZ2DWTSlkHybqQew3Ck6
-----END PRIVATE KEY-----
)";
constexpr const char* pin = "sha256//G9Pg8omu/UMTtC9P687kh/qKn6dOFT9Z3sxKzKooFWs=";

/// A server on a free loopback port: TLS with the certificate above, or
/// plain HTTP.
class Server {
public:
    explicit Server(bool tls)
    {
        dir.write("cert.pem", certificatePem);
        dir.write("key.pem", keyPem);
        if (tls)
            m_server = std::make_unique<httplib::SSLServer>(
                (dir.path() / "cert.pem").c_str(), (dir.path() / "key.pem").c_str());
        else
            m_server = std::make_unique<httplib::Server>();
        m_server->Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
        });
        port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        while (!m_server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Server()
    {
        m_server->stop();
        m_thread.join();
    }
    test::TempDir dir;
    int port { 0 };

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
};

CertificateProbeResult probe(CurlTransport& transport, const std::string& host, int port)
{
    RunLoop loop(SystemClock::shared());
    CurrentRunLoopScope scope(loop);
    CertificateProbeResult outcome;
    int calls = 0;
    auto running = transport.probeCertificate(host, port, 5, [&](const CertificateProbeResult& result) {
        outcome = result;
        ++calls;
        loop.stop();
    });
    loop.postDelayed(10, [&] { loop.stop(); });
    loop.run();
    EXPECT_EQ(calls, 1);
    return outcome;
}

HttpResult fetch(CurlTransport& transport, int port)
{
    return transport.sendSynchronous({ "GET", "https://LocalHost:" + std::to_string(port) + "/" });
}

}

TEST(CertificateProbe, ShowsThePinAndNameOfTheCertificateAndTrustsNothing)
{
    Server server(true);
    CurlTransport transport;
    CertificateProbeResult found = probe(transport, "127.0.0.1", server.port);
    ASSERT_TRUE(found.ok) << found.error.localizedDescription;
    EXPECT_EQ(found.publicKeyPin, pin);
    EXPECT_EQ(found.subjectName, "probe-test-hub");
    EXPECT_FALSE(fetch(transport, server.port).ok) << "what a probe saw is not trusted afterwards";

    // Only the pin set afterwards is; a host typed in capitals still matches.
    transport.setServerTrust({ "LOCALHOST", pin });
    HttpResult trusted = fetch(transport, server.port);
    ASSERT_TRUE(trusted.ok) << trusted.error.localizedDescription;
    EXPECT_EQ(trusted.response.body, "{}");

    transport.setServerTrust({ "localhost", "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=" });
    HttpResult changed = fetch(transport, server.port);
    ASSERT_FALSE(changed.ok);
    EXPECT_EQ(changed.error.code, TransportError::ServerCertificateUntrusted);
    EXPECT_TRUE(changed.error.certificateChanged);
    EXPECT_EQ(changed.error.localizedDescription, "The service's certificate has changed.");
}

TEST(CertificateProbe, PlainHttpAndNobodyListeningAreTransportErrors)
{
    Server plain(false);
    CurlTransport transport;
    CertificateProbeResult notTls = probe(transport, "127.0.0.1", plain.port);
    EXPECT_FALSE(notTls.ok);
    EXPECT_EQ(notTls.error.code, TransportError::SecureConnectionFailed);

    int closedPort = plain.port;
    {
        Server gone(false);
        closedPort = gone.port;
    }
    CertificateProbeResult refused = probe(transport, "127.0.0.1", closedPort);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error.code, TransportError::CannotConnectToHost);
}

TEST(CertificateProbe, ReadsThePinOfAPemCertificateAndRefusesOtherText)
{
    std::optional<CertificateIdentity> identity = identityOfCertificate(certificatePem);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->publicKeyPin, pin);
    EXPECT_EQ(identity->subjectName, "probe-test-hub");
    for (const char* text : { "", "garbage", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n" })
        EXPECT_FALSE(identityOfCertificate(text)) << text;
}
