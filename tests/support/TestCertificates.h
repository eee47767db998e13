#pragma once
// Certificates made at test time with the openssl program: a CA, a certificate for localhost
// (127.0.0.1) signed by it with its key, and a second CA that signed nothing. All in dir: ca.pem,
// server.pem, server.key, wrongca.pem.

#include "platform/system/Process.h"
#include "support/ScopedTestDirs.h"

#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

// A CA, a server certificate for localhost signed by it, and a second CA that signed nothing.
class TestCertificates {
public:
    TestCertificates()
    {
        std::ofstream(dir / "server.ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
        const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        auto ca = [&](const std::string& name) {
            std::vector<std::string> args = {"req", "-x509"};
            args.insert(args.end(), ec.begin(), ec.end());
            args.insert(args.end(), {"-days", "2", "-subj", "/CN=Vellmoor test " + name, "-addext",
                                     "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign",
                                     "-keyout", name + ".key", "-out", name + ".pem"});
            return Run(args);
        };
        std::vector<std::string> request = {"req"};
        request.insert(request.end(), ec.begin(), ec.end());
        request.insert(request.end(), {"-subj", "/CN=localhost", "-keyout", "server.key", "-out", "server.csr"});
        ok = ca("ca") && ca("wrongca") && Run(request) &&
             Run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days",
                  "2", "-extfile", "server.ext", "-out", "server.pem"});
    }

    ScratchDir dir;
    bool ok = false;

private:
    bool Run(const std::vector<std::string>& args)
    {
        const auto child = platform::system::SpawnProcess({"openssl", args, dir.Path()});
        if (!child)
            return false;
        const auto result = platform::system::WaitProcess(*child, 120000);
        return result.status == platform::system::WaitStatus::Exited && result.exitCode == 0;
    }
};

}  // namespace testing_support
