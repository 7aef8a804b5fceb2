<?xml version="1.0" encoding="utf-8"?>
<!-- SPDX-License-Identifier: MIT -->
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en">
<context>
    <name>CommonDialog</name>
    <message>
        <source>DXF drawings (*.dxf *.DXF)</source>
        <translation>Dessins DXF (*.dxf *.DXF)</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>Tous les fichiers (*)</translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>File in</source>
        <translation>Fichier d’entrée</translation>
    </message>
    <message>
        <source>File out</source>
        <translation>Fichier de sortie</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Parcourir</translation>
    </message>
    <message>
        <source>Browse for %1</source>
        <translation>Parcourir : %1</translation>
    </message>
    <message>
        <source>Tidex it !</source>
        <translation>Tidex it !</translation>
    </message>
    <message>
        <source>About Tidex</source>
        <translation>À propos de Tidex</translation>
    </message>
    <message>
        <source>The Tidex logo: a click shows the About window</source>
        <translation>Le logo de Tidex : un clic ouvre la fenêtre « À propos de Tidex »</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Options</translation>
    </message>
    <message>
        <source># lines</source>
        <translation>Lignes</translation>
    </message>
    <message>
        <source>Strip Header</source>
        <translation>Sans en-tête</translation>
    </message>
    <message>
        <source>Remove lines</source>
        <translation>Ôter des lignes</translation>
    </message>
    <message>
        <source>Add xtra 3DFACE</source>
        <translation>3DFACE en plus</translation>
    </message>
    <message>
        <source>Super Clean</source>
        <translation>Super Clean</translation>
    </message>
    <message>
        <source>Dxf info</source>
        <translation>Infos DXF</translation>
    </message>
    <message>
        <source># Faces</source>
        <translation>Faces</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Données</translation>
    </message>
    <message>
        <source>Clear filenames</source>
        <translation>Effacer les noms de fichiers</translation>
    </message>
    <message>
        <source>Show data</source>
        <translation>Afficher les données</translation>
    </message>
    <message>
        <source>Hide data</source>
        <translation>Masquer les données</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Aperçu</translation>
    </message>
    <message>
        <source>Layers...</source>
        <translation>Calques...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>about</source>
        <translation>À propos de Tidex</translation>
    </message>
    <message>
        <source>No file is named in File out: name the file the cleaned drawing goes to.</source>
        <translation>Aucun fichier n’est indiqué dans « Fichier de sortie » : indiquez le fichier où écrire le dessin nettoyé.</translation>
    </message>
    <message>
        <source>File out is the drawing in File in: replace it with its cleaned version?</source>
        <translation>Le fichier de sortie est le dessin du fichier d’entrée : le remplacer par sa version nettoyée ?</translation>
    </message>
    <message>
        <source>Cleaning %1</source>
        <translation>Nettoyage de %1</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Writing %1</source>
        <translation>Écriture de %1</translation>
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
        <translation>À propos de Tidex</translation>
    </message>
    <message>
        <source>Tidex is based on an earlier DOS program of the same kind and does much the same in a more user-friendly way. It strips the extra data out of DXF files so that they are ready for a 3DO model builder.</source>
        <translation>Tidex reprend un ancien programme DOS du même genre et fait à peu près la même chose, plus simplement. Il ôte des fichiers DXF les données superflues pour qu’un modeleur 3DO puisse les lire.</translation>
    </message>
</context>
<context>
    <name>PreviewControls</name>
    <message>
        <source>Drag or arrow keys: turn  ·  Right-drag or Shift-drag: move  ·  Wheel or + and -: zoom
Double-click or Home: fit in view
1 front  ·  2 back  ·  3 left  ·  4 right  ·  5 top  ·  6 bottom  ·  0 oblique</source>
        <translation>Glisser ou flèches : tourner  ·  Clic droit ou Maj + glisser : déplacer  ·  Molette ou + et - : zoomer
Double-clic ou Début : ajuster à la vue
1 avant  ·  2 arrière  ·  3 gauche  ·  4 droite  ·  5 dessus  ·  6 dessous  ·  0 oblique</translation>
    </message>
</context>
<context>
    <name>PreviewWindow</name>
    <message>
        <source>Tidex Preview</source>
        <translation>Aperçu Tidex</translation>
    </message>
    <message>
        <source>The faces in 3D</source>
        <translation>Les faces en 3D</translation>
    </message>
    <message>
        <source>Faces and extent</source>
        <translation>Faces et étendue</translation>
    </message>
    <message>
        <source>Not enough memory to show the faces</source>
        <translation>Pas assez de mémoire pour afficher les faces</translation>
    </message>
    <message>
        <source>Cannot show the faces: %1</source>
        <translation>Impossible d’afficher les faces : %1</translation>
    </message>
    <message>
        <source>No faces</source>
        <translation>Aucune face</translation>
    </message>
    <message>
        <source>showing %1 of %2 faces</source>
        <translation>%1 faces affichées sur %2</translation>
    </message>
    <message>
        <source>%1 face</source>
        <translation>%1 face</translation>
    </message>
    <message>
        <source>%1 faces</source>
        <translation>%1 faces</translation>
    </message>
    <message>
        <source> (%1 drawn as points)</source>
        <translation> (%1 dessinées en points)</translation>
    </message>
    <message>
        <source>, %1 skipped (cut off or unreadable)</source>
        <translation>, %1 ignorées (tronquées ou illisibles)</translation>
    </message>
    <message>
        <source>  ·  from %1 to %2</source>
        <translation>  ·  de %1 à %2</translation>
    </message>
</context>
<context>
    <name>UpDown</name>
    <message>
        <source>Up</source>
        <translation>Augmenter</translation>
    </message>
    <message>
        <source>Down</source>
        <translation>Diminuer</translation>
    </message>
</context>
</TS>
