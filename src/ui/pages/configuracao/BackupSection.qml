import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quenora.Ui

// Backups: the folder they go to, how many recent ones are kept, the last successful one
// (amber after seven days without one) and a backup on demand with its progress.
CartaoConfiguracao {
    id: secao

    required property var controlador

    titulo: "Backup"

    Label {
        text: "Uma cópia completa do banco de dados e dos arquivos das notas (DPS, NFS-e e DANFSe), "
              + "feita todo dia e ao fechar o Quenora quando algo mudou. Use uma pasta sincronizada "
              + "com a nuvem ou um disco externo."
        font.pixelSize: AppTheme.light.bodyMedium
        color: AppTheme.light.surfaceVariantText
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    RowLayout {
        objectName: "linhaUltimoBackup"
        spacing: 8
        Layout.fillWidth: true
        Icone {
            nome: secao.controlador.atrasado ? "warning" : "check_circle"
            tamanho: 20
            color: secao.controlador.atrasado ? AppTheme.light.amber : AppTheme.light.surfaceVariantText
        }
        Label {
            objectName: "ultimoBackup"
            text: secao.controlador.ultimoBackup
            font.pixelSize: AppTheme.light.bodyMedium
            color: secao.controlador.atrasado ? AppTheme.light.amber : AppTheme.light.surfaceText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    AppTextField {
        id: campoPasta
        objectName: "pastaBackup"
        rotulo: "Pasta dos backups"
        dica: "/media/usuario/DISCO/Quenora"
        text: secao.controlador.pasta
        Layout.fillWidth: true
    }
    RowLayout {
        spacing: 12
        Layout.fillWidth: true
        SpinBox {
            id: campoManter
            objectName: "manterUltimos"
            from: 1
            to: 1000
            editable: true
            value: secao.controlador.manterUltimos
            Accessible.name: "Backups recentes mantidos"
            onValueModified: secao.controlador.definirManterUltimos(value)
        }
        Label {
            text: "backups recentes mantidos, além de um por mês durante cinco anos"
            font.pixelSize: AppTheme.light.bodySmall
            color: AppTheme.light.surfaceVariantText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
    ColumnLayout {
        visible: secao.controlador.emAndamento
        spacing: 4
        Layout.fillWidth: true
        ProgressBar {
            objectName: "progressoBackup"
            from: 0
            to: 1
            value: secao.controlador.progresso
            Layout.fillWidth: true
        }
        Label {
            text: secao.controlador.etapa
            font.pixelSize: AppTheme.light.bodySmall
            color: AppTheme.light.surfaceVariantText
            Layout.fillWidth: true
        }
    }
    Flow {
        spacing: 12
        Layout.fillWidth: true
        AppButton {
            objectName: "salvarPastaBackup"
            rotulo: "Usar esta pasta"
            estilo: "outlined"
            icone: "folder"
            enabled: !secao.controlador.emAndamento && campoPasta.text !== secao.controlador.pasta
            acao: function () { secao.controlador.definirPasta(campoPasta.text) }
        }
        AppButton {
            objectName: "criarBackup"
            rotulo: "Fazer backup agora"
            icone: "archive"
            carregando: secao.controlador.emAndamento
            enabled: !secao.controlador.emAndamento && secao.controlador.pasta !== ""
            acao: function () { secao.controlador.criarAgora() }
        }
    }
    Label {
        objectName: "erroBackup"
        visible: secao.controlador.erro !== ""
        text: secao.controlador.erro
        font.pixelSize: AppTheme.light.bodyMedium
        color: AppTheme.light.error
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
