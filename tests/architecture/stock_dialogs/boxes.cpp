// Ways a stock box can be made, each of which the stock-dialog check refuses.
void warn(QWidget* parent) {
    QMessageBox box(QMessageBox::Warning, "Title", "Text", QMessageBox::Ok, parent);
    auto* prompt = new QInputDialog(parent);
    QMessageBox::critical(parent, "Title", "Text");
    const QString name = QInputDialog::getText(parent, "Title", "Name:");
    auto* progress = new QProgressDialog("Working", "Cancel", 0, 100, parent);
    QProgressDialog waiting(parent);
    auto owned = std::make_unique<QProgressDialog>(parent);
    const QString file = QFileDialog::getOpenFileName(parent, "Open");
}
