// The server behind https with a certificate of its own (a TLS front started by the test):
// refused with a message naming the cause unless its authority is trusted with --ca-file, and
// refused even then when the certificate is for another name.
#include "tests/faults/fault_rig.h"
#include "tests/support/tls_front.h"

namespace faults {
namespace {

TEST_F(FaultTest, ASelfSignedCertificateIsRefusedUnlessItsAuthorityIsTrusted) {
  testsupport::TlsFront tls(Server().Port());
  const std::string refused =
      "REST request failed: The server's certificate was not accepted: SSL certificate problem: "
      "self-signed certificate. Certificates are checked against the system's certificate store";

  clitest::CliRun test = Run({"test", "--url", tls.Url(), "--user", kAdmin});
  EXPECT_EQ(test.status, 1);
  EXPECT_EQ(test.err.rfind(refused, 0), 0u) << test.err;
  EXPECT_EQ(test.out, "");

  // The same refusal stops the run at its first request that needs an answer, before reading.
  ConvertRun run = Convert(tls.Url());
  EXPECT_EQ(run.process.status, 1);
  EXPECT_NE(run.process.err.find(refused), std::string::npos) << run.process.err;
  EXPECT_EQ(StoredIds(), std::vector<std::string>{"<no database>"});
  ExpectCounts(run.summary["total"], {0, 0, 0, 0});

  test = Run({"test", "--url", tls.Url(), "--user", kAdmin, "--ca-file", tls.CertificateFile()});
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_EQ(test.out, "Connection successful!\n");

  run = Convert(tls.Url(), {"--ca-file", tls.CertificateFile()});
  EXPECT_EQ(run.process.status, 0) << run.process.err;
  EXPECT_EQ(StoredIds(), Ids(Ids({}, "Orders", 1, 25), "People", 1, 3));
  EXPECT_EQ(run.summary["doc_count_checked"], true);
  EXPECT_EQ(run.summary["outcome"], "success");
}

TEST_F(FaultTest, ACertificateForAnotherNameIsRefusedEvenWithItsAuthority) {
  testsupport::TlsFront tls(Server().Port(), "DNS:elsewhere.example");
  const clitest::CliRun test =
      Run({"test", "--url", tls.Url(), "--user", kAdmin, "--ca-file", tls.CertificateFile()});
  EXPECT_EQ(test.status, 1);
  EXPECT_NE(test.err.find("The server's certificate was not accepted: SSL: no alternative "
                          "certificate subject name matches target host name '127.0.0.1'"),
            std::string::npos)
      << test.err;
  EXPECT_NE(test.err.find("and the CA file " + tls.CertificateFile()), std::string::npos)
      << test.err;
}

}  // namespace
}  // namespace faults
