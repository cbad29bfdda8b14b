// Start-up of the desktop program: the application object, COM for the folder dialog, the main window and
// the message loop until it closes. The one command-line argument, "--drive C:", chooses a drive (the program
// passes it to itself when it starts again as administrator).
#include "ProgramVersion.h"
#include "ui/Application.h"
#include "ui/StartArguments.h"
#include "ui/frmMainWindow.h"

#include <windows.h>

#include <objbase.h>

#include <string>
#include <vector>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // The new-style folder dialog needs COM, apartment-threaded, on this (the only) thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exitCode = 1;
    {
        TApplication application("Ostrevan " OSTREVAN_VERSION);
        try {
            TfrmMain main(application);
            main.SetQuitOnDestroy(true);
            application.SetMainWindow(main.Handle());
            std::vector<std::string> arguments = SplitCommandLine(GetCommandLineA());
            if (!arguments.empty())
                arguments.erase(arguments.begin()); // the program's name
            if (const std::string drive = DriveFromArguments(arguments); !drive.empty())
                main.SelectDrive(drive);
            main.Show();
            exitCode = application.Run();
        } catch (const std::exception& error) {
            application.ShowException(error);
        }
    }
    CoUninitialize();
    return exitCode;
}
