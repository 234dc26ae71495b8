// wincert: makes a certificate authority trusted on this Windows system (or Wine prefix) by adding
// it to the local machine's Root store, as the test runs need for their throwaway CA.
//     wincert import-root ca.pem
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int Fail(const char* what)
{
    std::fprintf(stderr, "wincert: %s (error %lu)\n", what, GetLastError());
    return 1;
}

// The DER bytes of a PEM (or DER) certificate file.
bool ReadCertificate(const wchar_t* path, std::vector<BYTE>& der)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    if (!in && file.empty())
        return false;
    DWORD size = 0;
    if (!CryptStringToBinaryA(file.data(), static_cast<DWORD>(file.size()), CRYPT_STRING_ANY, nullptr, &size,
                              nullptr, nullptr))
        return false;
    der.resize(size);
    return CryptStringToBinaryA(file.data(), static_cast<DWORD>(file.size()), CRYPT_STRING_ANY, der.data(),
                                &size, nullptr, nullptr) != FALSE;
}

int ImportRoot(const wchar_t* path)
{
    std::vector<BYTE> der;
    if (!ReadCertificate(path, der))
        return Fail("cannot read the certificate file");
    PCCERT_CONTEXT certificate =
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (!certificate)
        return Fail("the file holds no certificate");
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!root) {
        CertFreeCertificateContext(certificate);
        return Fail("cannot open the Root store");
    }
    const BOOL added =
        CertAddCertificateContextToStore(root, certificate, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertFreeCertificateContext(certificate);
    CertCloseStore(root, 0);
    return added ? 0 : Fail("cannot add the certificate to the Root store");
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"import-root")
        return ImportRoot(argv[2]);
    std::fprintf(stderr, "usage: wincert import-root <certificate.pem>\n");
    return 2;
}
