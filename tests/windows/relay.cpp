// Starts a Windows program with a pipe of Windows' own as its standard input
// and copies our standard input into it: relay.exe PROGRAM [ARGUMENTS...].
//
// Under Wine a pipe made by Linux (the test harness's) cannot be peeked, so
// the engine would read its input as always waiting and stall in a blocking
// read. A pipe made by CreatePipe is what a Windows GUI hands the engine, and
// it can be peeked. Output and errors are inherited unchanged; the exit code
// is the program's. What went wrong on our side (and a program's crash) is
// said on standard error, starting "relay:".
#include <windows.h>

#include <cstdio>

namespace {

// The harness shows these, with the exit code, when the engine's output ends
// early.
void report(const char* format, unsigned long code) {
    std::fputs("relay: ", stderr);
    std::fprintf(stderr, format, code);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

HANDLE pipe_in = nullptr;

DWORD WINAPI copy_input(void*) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[4096];
    DWORD got = 0, put = 0;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0)
        if (!WriteFile(pipe_in, buffer, got, &put, nullptr))
            break;
    // The end of our input is the end of the program's.
    CloseHandle(pipe_in);
    return 0;
}

// Our command line without its first word: the program's, quoted as given.
wchar_t* program_command_line() {
    wchar_t* p = GetCommandLineW();
    if (*p == L'"') {
        for (++p; *p && *p != L'"'; ++p) {}
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

}  // namespace

int main() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE pipe_out;
    if (!CreatePipe(&pipe_out, &pipe_in, &inherit, 0)) {
        report("CreatePipe failed, error %lu", GetLastError());
        return 125;
    }
    SetHandleInformation(pipe_in, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = pipe_out;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, program_command_line(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        report("CreateProcess failed, error %lu", GetLastError());
        return 126;
    }
    CloseHandle(pipe_out);
    CloseHandle(process.hThread);

    // The copy blocks in a read of our input; the program's exit ends us
    // whatever it is doing.
    CreateThread(nullptr, 0, copy_input, nullptr, 0, nullptr);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(process.hProcess, &code))
        report("GetExitCodeProcess failed, error %lu", GetLastError());
    else if (code >= 0xC0000000)  // an exception code: the program crashed
        report("the program ended with exception %#lx", code);
    ExitProcess(code);
}
