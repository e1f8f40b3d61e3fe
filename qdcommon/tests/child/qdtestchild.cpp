// A small child program for the tests of child processes and the ZURU
// protocol. The first argument picks what it does:
//   exit N            ends with exit code N
//   echo              copies standard input to standard output until end of file
//   out TEXT...       writes each text to standard output, then ends
//   err TEXT...       writes each text to standard error, then ends
//   wait              reads standard input until end of file, then ends
//   pwd               writes its working directory
//   fds               writes the numbers of its open descriptors above 2
//   zuru FILE KICK S...  a ZURU peer. Reads the first frame; when KICK is not
//                     "-", asks the command pump to send it the events of the
//                     pump KICK; then carries out each step, reading one frame
//                     before each step after the first. Every frame read is
//                     appended to FILE (unless "-") as "length:body" and a line
//                     feed. A step "!err:TEXT" goes to standard error, "!exit"
//                     ends the program, "!ping" sends a "ping" request and
//                     passes the next frame (its reply) back on the pump
//                     "zurutest"; "!frame:BODY" sends BODY as one frame, each
//                     "@command@" in it replaced by the command pump's name;
//                     any other step is written to standard output as it is.
//                     At the end it reads frames until its input ends.
// Texts understand the escapes \n, \r, \t and \\.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace
{
std::string unescape(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p)
    {
        if (*p == '\\' && p[1])
        {
            ++p;
            switch (*p)
            {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                out += *p;
                break;
            }
        }
        else
        {
            out += *p;
        }
    }
    return out;
}

void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
        {
            std::exit(90);
        }
        done += static_cast<std::size_t>(n);
    }
}

bool readByte(char& c)
{
    return ::read(0, &c, 1) == 1;
}

// One frame's body, or false at end of input.
bool readFrame(std::string& body)
{
    std::size_t length = 0;
    char c = 0;
    bool digits = false;
    while (readByte(c))
    {
        if (c == ':' && digits)
        {
            body.assign(length, '\0');
            std::size_t got = 0;
            while (got < length)
            {
                const ssize_t n = ::read(0, body.data() + got, length - got);
                if (n <= 0)
                {
                    return false;
                }
                got += static_cast<std::size_t>(n);
            }
            return true;
        }
        if (c < '0' || c > '9')
        {
            std::exit(91);
        }
        length = length * 10 + static_cast<std::size_t>(c - '0');
        digits = true;
    }
    return false;
}

void writeFrame(const std::string& body)
{
    writeAll(1, std::to_string(body.size()) + ":" + body);
}

// The text of a quoted string member of a notation map, found by key.
std::string member(const std::string& body, const std::string& key)
{
    const std::string marker = "'" + key + "':'";
    const std::size_t start = body.find(marker);
    if (start == std::string::npos)
    {
        return std::string();
    }
    const std::size_t from = start + marker.size();
    return body.substr(from, body.find('\'', from) - from);
}

void drain()
{
    char c = 0;
    while (readByte(c))
    {
    }
}

void record(const std::string& file, const std::string& body)
{
    if (file == "-")
    {
        return;
    }
    FILE* out = std::fopen(file.c_str(), "a");
    if (!out)
    {
        std::exit(92);
    }
    const std::string line = std::to_string(body.size()) + ":" + body + "\n";
    std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
}
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "exit" && argc > 2)
    {
        return std::atoi(argv[2]);
    }
    if (mode == "echo")
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(0, buffer, sizeof(buffer))) > 0)
        {
            writeAll(1, std::string(buffer, static_cast<std::size_t>(n)));
        }
        return 0;
    }
    if (mode == "out" || mode == "err")
    {
        for (int i = 2; i < argc; ++i)
        {
            writeAll(mode == "out" ? 1 : 2, unescape(argv[i]));
        }
        return 0;
    }
    if (mode == "wait")
    {
        drain();
        return 0;
    }
    if (mode == "pwd")
    {
        char buffer[4096];
        if (!::getcwd(buffer, sizeof(buffer)))
        {
            return 3;
        }
        writeAll(1, std::string(buffer) + "\n");
        return 0;
    }
    if (mode == "fds")
    {
        DIR* dir = ::opendir("/proc/self/fd");
        if (!dir)
        {
            return 3;
        }
        std::string out;
        while (const dirent* entry = ::readdir(dir))
        {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && fd > 2 && fd != ::dirfd(dir))
            {
                out += std::to_string(fd) + " ";
            }
        }
        ::closedir(dir);
        writeAll(1, out + "\n");
        return 0;
    }
    if (mode == "zuru" && argc > 3)
    {
        const std::string file = argv[2];
        const std::string kick = argv[3];
        std::string body;
        if (!readFrame(body))
        {
            return 4;
        }
        record(file, body);
        const std::string reply = member(body, "pump");
        const std::string command = member(body, "command");
        if (kick != "-")
        {
            writeFrame("{'data':{'listener':'kick','op':'listen','source':'" + kick + "'},'pump':'" + command + "'}");
        }
        for (int i = 4; i < argc; ++i)
        {
            if (i > 4)
            {
                if (!readFrame(body))
                {
                    return 5;
                }
                record(file, body);
            }
            const std::string step = unescape(argv[i]);
            if (step.rfind("!err:", 0) == 0)
            {
                writeAll(2, step.substr(5));
            }
            else if (step == "!exit")
            {
                return 0;
            }
            else if (step == "!ping")
            {
                writeFrame("{'data':{'op':'ping','reply':'" + reply + "','reqid':i7},'pump':'" + command + "'}");
                if (!readFrame(body))
                {
                    return 6;
                }
                record(file, body);
                writeFrame("{'data':" + body + ",'pump':'zurutest'}");
            }
            else if (step.rfind("!frame:", 0) == 0)
            {
                std::string framed = step.substr(7);
                const std::string token = "@command@";
                for (std::size_t at = framed.find(token); at != std::string::npos;
                     at = framed.find(token, at + command.size()))
                {
                    framed.replace(at, token.size(), command);
                }
                writeFrame(framed);
            }
            else
            {
                writeAll(1, step);
            }
        }
        while (readFrame(body))
        {
            record(file, body);
        }
        return 0;
    }
    return 2;
}
