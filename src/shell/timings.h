#pragma once

// How long the layout's motions, notices and delayed steps last, in milliseconds. The app runs with these;
// tests shorten the ones they would otherwise wait for.
struct Timings
{
    int slide_ms = 220;          // a screen slides in
    int copy_notice_ms = 1000;   // "¡Copiado!" and the other short confirmations
    int export_notice_ms = 3000; // the backup notice ("Account Backup")
    int undo_notice_ms = 5000;   // a deletion's notice with its Undo control
    int support_close_ms = 200;  // the support popup closes after its copy control
    int support_open_ms = 500;   // ... and the browser opens the address
    int app_ready_ms = 1000;     // the link bridge hears the app is ready
};
