<?xml version="1.0" encoding="utf-8"?>
<!-- SPDX-License-Identifier: MIT -->
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>CommonDialog</name>
    <message>
        <source>DXF drawings (*.dxf *.DXF)</source>
        <translation>DXF-Zeichnungen (*.dxf *.DXF)</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>File in</source>
        <translation>Eingabedatei</translation>
    </message>
    <message>
        <source>File out</source>
        <translation>Ausgabedatei</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Browse for %1</source>
        <translation>%1 auswählen</translation>
    </message>
    <message>
        <source>Tidex it !</source>
        <translation>Tidex it !</translation>
    </message>
    <message>
        <source>About Tidex</source>
        <translation>Über Tidex</translation>
    </message>
    <message>
        <source>The Tidex logo: a click shows the About window</source>
        <translation>Das Tidex-Logo: Ein Klick zeigt das Fenster „Über Tidex“</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source># lines</source>
        <translation>Zeilen</translation>
    </message>
    <message>
        <source>Strip Header</source>
        <translation>Ohne Header</translation>
    </message>
    <message>
        <source>Remove lines</source>
        <translation>Zeilen löschen</translation>
    </message>
    <message>
        <source>Add xtra 3DFACE</source>
        <translation>Extra-3DFACE</translation>
    </message>
    <message>
        <source>Super Clean</source>
        <translation>Super Clean</translation>
    </message>
    <message>
        <source>Dxf info</source>
        <translation>DXF-Info</translation>
    </message>
    <message>
        <source># Faces</source>
        <translation>Flächen</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Daten</translation>
    </message>
    <message>
        <source>Clear filenames</source>
        <translation>Dateinamen leeren</translation>
    </message>
    <message>
        <source>Show data</source>
        <translation>Daten einblenden</translation>
    </message>
    <message>
        <source>Hide data</source>
        <translation>Daten ausblenden</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>Layers...</source>
        <translation>Ebenen...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>about</source>
        <translation>Über Tidex</translation>
    </message>
    <message>
        <source>No file is named in File out: name the file the cleaned drawing goes to.</source>
        <translation>In „Ausgabedatei“ ist keine Datei angegeben: Geben Sie die Datei an, in die die bereinigte Zeichnung geschrieben wird.</translation>
    </message>
    <message>
        <source>File out is the drawing in File in: replace it with its cleaned version?</source>
        <translation>Die Ausgabedatei ist die Zeichnung der Eingabedatei: Soll sie durch ihre bereinigte Fassung ersetzt werden?</translation>
    </message>
    <message>
        <source>Cleaning %1</source>
        <translation>%1 wird bereinigt</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Writing %1</source>
        <translation>%1 wird geschrieben</translation>
    </message>
</context>
<context>
    <name>Form2</name>
    <message>
        <source>Tidex - Ver %1</source>
        <translation>Tidex - Version %1</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>About Tidex</source>
        <translation>Über Tidex</translation>
    </message>
    <message>
        <source>Tidex is based on an earlier DOS program of the same kind and does much the same in a more user-friendly way. It strips the extra data out of DXF files so that they are ready for a 3DO model builder.</source>
        <translation>Tidex geht auf ein älteres DOS-Programm derselben Art zurück und leistet dasselbe, nur bedienfreundlicher. Es entfernt die überflüssigen Daten aus DXF-Dateien, damit ein 3DO-Modellbauer sie lesen kann.</translation>
    </message>
</context>
<context>
    <name>PreviewControls</name>
    <message>
        <source>Drag or arrow keys: turn  ·  Right-drag or Shift-drag: move  ·  Wheel or + and -: zoom
Double-click or Home: fit in view
1 front  ·  2 back  ·  3 left  ·  4 right  ·  5 top  ·  6 bottom  ·  0 oblique</source>
        <translation>Ziehen oder Pfeiltasten: drehen  ·  Rechts- oder Umschalt-Ziehen: verschieben  ·  Mausrad oder + und -: zoomen
Doppelklick oder Pos1: einpassen
1 vorn  ·  2 hinten  ·  3 links  ·  4 rechts  ·  5 oben  ·  6 unten  ·  0 schräg</translation>
    </message>
</context>
<context>
    <name>PreviewWindow</name>
    <message>
        <source>Tidex Preview</source>
        <translation>Tidex-Vorschau</translation>
    </message>
    <message>
        <source>The faces in 3D</source>
        <translation>Die Flächen in 3D</translation>
    </message>
    <message>
        <source>Faces and extent</source>
        <translation>Flächen und Ausdehnung</translation>
    </message>
    <message>
        <source>Not enough memory to show the faces</source>
        <translation>Nicht genug Speicher, um die Flächen zu zeigen</translation>
    </message>
    <message>
        <source>Cannot show the faces: %1</source>
        <translation>Die Flächen können nicht gezeigt werden: %1</translation>
    </message>
    <message>
        <source>No faces</source>
        <translation>Keine Flächen</translation>
    </message>
    <message>
        <source>showing %1 of %2 faces</source>
        <translation>%1 von %2 Flächen gezeigt</translation>
    </message>
    <message>
        <source>%1 face</source>
        <translation>%1 Fläche</translation>
    </message>
    <message>
        <source>%1 faces</source>
        <translation>%1 Flächen</translation>
    </message>
    <message>
        <source> (%1 drawn as points)</source>
        <translation> (%1 als Punkte gezeichnet)</translation>
    </message>
    <message>
        <source>, %1 skipped (cut off or unreadable)</source>
        <translation>, %1 übersprungen (abgeschnitten oder unlesbar)</translation>
    </message>
    <message>
        <source>  ·  from %1 to %2</source>
        <translation>  ·  von %1 bis %2</translation>
    </message>
</context>
<context>
    <name>UpDown</name>
    <message>
        <source>Up</source>
        <translation>Erhöhen</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>Verringern</translation>
    </message>
</context>
</TS>
